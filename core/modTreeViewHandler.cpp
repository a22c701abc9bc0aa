/*
 * Takes slash-separated byte paths apart, creates folder chains and reads a file's date.
 * StripNulls and LastPathPart overwrite their argument as well as returning the result, so a
 * caller that still needs the full path must copy it first.
 */
#include "modTreeViewHandler.h"

#include "modErrHandler.h"
#include "modFTPBackup.h"
#include "platform/formats.h"
#include "xfileExists.h"

#include <QList>
#include <cerrno>
#include <sys/stat.h>

namespace modTreeViewHandler {

QByteArray StripNulls(QByteArray& strItem)
{
    modErrHandler::Guard("modTreeViewHandler.StripNulls(strItem)", { strItem },
        [&] { strItem = modFTPBackup::TrimNull(strItem); });
    return strItem;
}

QByteArray LastPathPart(QByteArray& path)
{
    if (path.isEmpty())
        Raise(errornumbers::kSubscriptOutOfRange, QStringLiteral("modTreeViewHandler.LastPathPart"));
    path = xfileExists::GetFileName(path);
    return path;
}

QByteArray ParentFolder(const QByteArray& path)
{
    const qsizetype last = path.lastIndexOf('/');
    if (last < 0)
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modTreeViewHandler.ParentFolder"));
    return path.left(last);
}

void MakeDir(const QByteArray& path)
{
    // The process umask reduces the mode 0777.
    if (!path.isEmpty())
        (void)::mkdir(path.constData(), 0777); // every failure is ignored
}

void MakePath(const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    // split returns at least one part even for an empty path, so front() exists. An absolute path
    // has an empty first part, which makes folder start as "/".
    QByteArray folder = parts.front() + '/';
    // The first part is never created by itself: "a/b/c" tries only "a/b/", so "a" must already
    // exist.
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        folder += parts[i] + '/';
        MakeDir(folder);
    }
}

QString GetFileDate(const QByteArray& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        Raise(errornumbers::kFileNotFound, QStringLiteral("modTreeViewHandler.GetFileDate"),
            errornumbers::Text(errornumbers::kFileNotFound), errno);
    return Formats::generalDate(Formats::fileTimeValue(st.st_mtime));
}

} // namespace modTreeViewHandler
