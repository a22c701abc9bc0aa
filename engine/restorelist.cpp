/*
 * Names the list files kept beside a set's own file, and reads and writes lists of one path per
 * line. The path functions build on sideFile, so they share its check of the set name.
 * WriteRestoreList ends each line with CR LF, and ReadLines takes that or a bare LF.
 */
#include "restorelist.h"

#include "core/modErrHandler.h"
#include "core/setfile.h"

#include <QCryptographicHash>

namespace restorelist {

namespace {

std::filesystem::path sideFile(const QByteArray& setName, const char* ending)
{
    std::filesystem::path path = setfile::SetFilePath(setName); // checks the set name
    // The whole file name is replaced, not just an extension, so a set called "a.b" gets "a.b.lst"
    // and not "a.lst".
    path.replace_filename(setName.toStdString() + ending);
    return path;
}

} // namespace

std::filesystem::path LastRunListPath(const QByteArray& setName)
{
    return sideFile(setName, ".lst");
}

std::filesystem::path RestoreListPath(const QByteArray& setName)
{
    return sideFile(setName, ".restore");
}

std::filesystem::path VersionListsFolder(const QByteArray& setName)
{
    return sideFile(setName, ".versions");
}

std::filesystem::path VersionListPath(const QByteArray& setName, const QByteArray& versionKey)
{
    // A digest: the key holds a folder path, far longer than a name may be.
    const QByteArray digest = QCryptographicHash::hash(versionKey, QCryptographicHash::Sha256).toHex();
    return VersionListsFolder(setName) / (digest.toStdString() + ".lst");
}

std::filesystem::path VersionModesPath(const QByteArray& setName, const QByteArray& versionKey)
{
    // The hex digest holds no dot, so only ".lst" is swapped and both files of a version share one
    // stem.
    return VersionListPath(setName, versionKey).replace_extension(".modes");
}

void RemoveVersionList(const QByteArray& setName, const QByteArray& versionKey)
{
    // Removal is best effort: a missing file or a failed removal is not reported, and the second
    // file is tried regardless.
    std::error_code ignored;
    std::filesystem::remove(VersionListPath(setName, versionKey), ignored);
    std::filesystem::remove(VersionModesPath(setName, versionKey), ignored);
}

std::vector<QByteArray> ReadLines(const std::filesystem::path& path)
{
    const QByteArray text = setfile::ReadFile(path);
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // A last line without a line break still counts. "a\r\n\r\nb" gives "a" and "b": the
        // middle line is empty once its CR is cut, and is skipped.
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && line != " ")
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void WriteRestoreList(const QByteArray& setName, const std::vector<QByteArray>& paths)
{
    QByteArray text;
    for (const QByteArray& path : paths) {
        // A line break inside a path would read back as two entries. Checked while the text is
        // built, before the list file is touched.
        if (path.contains('\r') || path.contains('\n'))
            Raise(5, "restorelist.WriteRestoreList",
                QStringLiteral("A path with a line break cannot be listed: %1")
                    .arg(QString::fromUtf8(path).simplified()));
        text += path + "\r\n";
    }
    setfile::WriteFileAtomic(RestoreListPath(setName), text);
}

} // namespace restorelist
