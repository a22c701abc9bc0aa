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

QByteArrayList components(const QByteArray& path)
{
    QByteArrayList parts = path.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

} // namespace

std::optional<QString> RefuseRestoreFolder(const QByteArray& folder)
{
    if (!folder.startsWith('/'))
        return QStringLiteral("The folder must be a full path beginning with \"/\": %1").arg(shown(folder));
    return std::nullopt;
}

BackupFolderRule JudgeBackupFolder(const QByteArray& folder, const QByteArrayList& sources)
{
    BackupFolderRule rule;
    if ((rule.refusal = RefuseRestoreFolder(folder)))
        return rule;
    const QByteArrayList forms = spellings(folder);
    for (const QByteArray& form : forms) {
        if (components(form).isEmpty()) {
            rule.refusal = QStringLiteral("The folder \"/\" cannot hold backups: choose a folder of its own.");
            return rule;
        }
    }
    for (const QByteArray& source : sources) {
        for (const QByteArray& sourceForm : spellings(source)) {
            for (const QByteArray& form : forms) {
                if (!sourcelist::Contains(sourceForm, form))
                    continue;
                const QByteArrayList inner = components(form);
                const qsizetype depth = components(sourceForm).size();
                if (inner.size() == depth) {
                    rule.refusal = QStringLiteral("The backup folder %1 is the source %2: the backups would be "
                                                  "written among the files they back up. Choose a folder of its "
                                                  "own, or one inside the source (it is left out of the backup).")
                                       .arg(shown(folder), shown(source));
                    rule.leftOut.clear();
                    return rule;
                }
                QByteArray spelt = source;
                while (spelt.endsWith('/'))
                    spelt.chop(1);
                const QByteArray path = spelt + '/' + inner.mid(depth).join('/');
                if (!rule.leftOut.contains(path))
                    rule.leftOut << path;
            }
        }
    }
    return rule;
}

} // namespace targetfolders
