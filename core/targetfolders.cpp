#include "targetfolders.h"

#include "sourcelist.h"

#include <algorithm>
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

namespace {

// Why the copies of one source would land inside another source (or itself) that lies in
// the backup folder (forms: the folder's spellings), or nothing. A source holding the
// backup folder is passed over: the folder is left out of its listing.
std::optional<QString> copiesInASource(const QByteArray& folder, const QByteArrayList& forms,
    const QByteArrayList& sources, const CopiesLayout& layout)
{
    if (!layout.pathPerSource)
        return std::nullopt;
    QByteArray base = folder;
    if (!layout.timestampFolder.isEmpty())
        base += '/' + layout.timestampFolder;
    for (const QByteArray& copied : sources) {
        if (!copied.startsWith('/'))
            continue;
        const QByteArray copies = base + '/' + copied; // as the run joins them, "/" doubled or not
        for (const QByteArray& copiesForm : spellings(copies)) {
            for (const QByteArray& source : sources) {
                for (const QByteArray& sourceForm : spellings(source)) {
                    if (!sourcelist::Contains(sourceForm, copiesForm)
                        || std::any_of(forms.begin(), forms.end(),
                            [&](const QByteArray& form) { return sourcelist::Contains(sourceForm, form); }))
                        continue;
                    return QStringLiteral("The backup folder %1 holds the source %2, and the copies of %3 would be "
                                          "written inside it (%4), over the files they back up. Choose a folder "
                                          "that holds no source, or keep the copies in timestamp folders.")
                        .arg(shown(folder), shown(source), shown(copied), shown(copiesForm));
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

BackupFolderRule JudgeBackupFolder(const QByteArray& folder, const QByteArrayList& sources, const CopiesLayout& layout)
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
                // The listing joins a name to the source as it is spelt, adding a "/" only
                // where the source does not end in one.
                const QByteArray path = (source.endsWith('/') ? source : source + '/') + inner.mid(depth).join('/');
                if (!rule.leftOut.contains(path))
                    rule.leftOut << path;
            }
        }
    }
    rule.refusal = copiesInASource(folder, forms, sources, layout);
    return rule;
}

} // namespace targetfolders
