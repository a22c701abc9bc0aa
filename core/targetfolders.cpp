#include "targetfolders.h"

#include "sourcelist.h"

#include <filesystem>

namespace targetfolders {

namespace {

QString shown(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

// The path as written, with "." and ".." worked out, and with its links resolved.
QByteArrayList spellings(const QByteArray& path)
{
    const std::filesystem::path p(path.toStdString());
    QByteArrayList forms { QByteArray::fromStdString(p.lexically_normal().string()) };
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(p, ec);
    if (!ec)
        forms << QByteArray::fromStdString(real.string());
    return forms;
}

} // namespace

std::optional<QString> RefuseRestoreFolder(const QByteArray& folder)
{
    if (!folder.startsWith('/'))
        return QStringLiteral("The folder must be a full path beginning with \"/\": %1").arg(shown(folder));
    return std::nullopt;
}

std::optional<QString> RefuseBackupFolder(const QByteArray& folder, const QByteArrayList& sources)
{
    if (auto refusal = RefuseRestoreFolder(folder))
        return refusal;
    const QByteArrayList forms = spellings(folder);
    for (const QByteArray& form : forms) {
        if (form.count('/') == form.size())
            return QStringLiteral("The folder \"/\" cannot hold backups: choose a folder of its own.");
    }
    for (const QByteArray& source : sources) {
        for (const QByteArray& form : forms) {
            for (const QByteArray& sourceForm : spellings(source)) {
                if (sourcelist::Covers(form, sourceForm))
                    return QStringLiteral("The backup folder %1 overlaps the source %2: a folder destination may "
                                          "not be a source, lie inside one or hold one.")
                        .arg(shown(folder), shown(source));
            }
        }
    }
    return std::nullopt;
}

} // namespace targetfolders
