#include "restorelist.h"

#include "core/modErrHandler.h"
#include "core/setfile.h"

namespace restorelist {

namespace {

std::filesystem::path sideFile(const QByteArray& setName, const char* ending)
{
    std::filesystem::path path = setfile::SetFilePath(setName); // checks the set name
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

std::vector<QByteArray> ReadLines(const std::filesystem::path& path)
{
    const QByteArray text = setfile::ReadFile(path);
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) end = text.size();
        QByteArray line = text.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        if (!line.isEmpty() && line != " ") lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void WriteRestoreList(const QByteArray& setName, const std::vector<QByteArray>& paths)
{
    QByteArray text;
    for (const QByteArray& path : paths) {
        if (path.contains('\r') || path.contains('\n'))
            Raise(5, "restorelist.WriteRestoreList",
                QStringLiteral("A path with a line break cannot be listed: %1")
                    .arg(QString::fromUtf8(path).simplified()));
        text += path + "\r\n";
    }
    setfile::WriteFileAtomic(RestoreListPath(setName), text);
}

} // namespace restorelist
