#include "targetfolders.h"

#include "platform/leavable.h"
#include "sourcelist.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace targetfolders {

namespace {

QString shown(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

QByteArrayList components(const QByteArray& path)
{
    QByteArrayList parts = path.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

// One spelling of a path, with its key: the plain path's components, each followed by "/",
// after "/" for a full path and "./" for a relative one. A path contains another (or is it)
// exactly when its key begins the other's, so that a path's containers are found by its
// key's prefixes ending in "/", each looked up once, and no pair of paths is compared.
struct Spelling {
    QByteArray form;
    QByteArray key;
};

QByteArray keyOf(const QByteArray& form)
{
    // A plain path has no empty part but the root's.
    const QByteArray plain = sourcelist::Plain(form);
    if (plain == "/")
        return plain;
    QByteArray key;
    key.reserve(plain.size() + 3);
    if (!plain.startsWith('/'))
        key.append("./");
    return key.append(plain).append('/');
}

// Paths as the kernel reads them, links followed (std::filesystem::weakly_canonical: below the
// first name that is missing, as written), with what was found of each folder kept: the many
// lines of a set in one folder, and their copies' paths in the backup folder, cost one look
// at a name each, not one at every folder above it.
class RealPaths
{
public:
    // The real path, or nothing where it cannot be told (a loop of links, a folder that
    // cannot be searched).
    std::optional<QByteArray> of(const QByteArray& path)
    {
        const std::optional<Found> found = find(path);
        return found ? std::optional<QByteArray>(found->real) : std::nullopt;
    }

private:
    struct Found {
        QByteArray real;
        bool exists;
    };

    static std::optional<Found> whole(const QByteArray& path)
    {
        const std::optional<platform::LeadsTo> led = platform::WhereLeads(path.toStdString());
        if (!led)
            return std::nullopt;
        return Found { QByteArray::fromStdString(led->real.native()), led->exists };
    }

    std::optional<Found> find(const QByteArray& path)
    {
        QByteArray trimmed = path;
        while (trimmed.size() > 1 && trimmed.endsWith('/'))
            trimmed.chop(1);
        const qsizetype slash = trimmed.lastIndexOf('/');
        const QByteArrayView name = QByteArrayView(trimmed).sliced(slash + 1);
        if (slash <= 0 || name == "." || name == "..")
            return whole(path); // a name right below "/", a relative path, or a dot
        // Looked up in place; copied only as a key of its own.
        const QByteArray parent = QByteArray::fromRawData(trimmed.constData(), slash);
        auto known = m_folders.constFind(parent);
        if (known == m_folders.constEnd()) {
            std::optional<Found> folder = find(parent);
            known = m_folders.insert(trimmed.first(slash), std::move(folder));
        }
        if (!*known)
            return std::nullopt;
        const Found& folder = **known;
        Found found { {}, false };
        found.real.reserve(folder.real.size() + 1 + name.size());
        found.real.append(folder.real);
        if (folder.real != "/")
            found.real.append('/');
        found.real.append(name);
        if (!folder.exists)
            return found; // below a missing folder: as written
        struct statx st {};
        if (platform::StatxLeavably(found.real.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) == 0) {
            if (S_ISLNK(st.stx_mode))
                return whole(path); // followed by the library, however far it leads
            found.exists = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return whole(path);
        }
        return found;
    }

    QHash<QByteArray, std::optional<Found>> m_folders;
};

QByteArray lexicallyNormal(const QByteArray& path)
{
    return QByteArray::fromStdString(std::filesystem::path(path.toStdString()).lexically_normal().string());
}

// The path as written (its lexical form: "." and ".." worked out), and with its links resolved.
QList<Spelling> spellings(const QByteArray& path, const QByteArray& lexical, RealPaths& reals)
{
    QList<Spelling> spelt { { lexical, keyOf(lexical) } };
    if (const std::optional<QByteArray> real = reals.of(path); real && *real != lexical)
        spelt.append({ *real, keyOf(*real) });
    return spelt;
}

QList<Spelling> spellings(const QByteArray& path, RealPaths& reals)
{
    // A path that is plain already is its own lexical form (most of a set's lines are).
    return spellings(path, sourcelist::Plain(path) == path ? path : lexicallyNormal(path), reals);
}

} // namespace

std::optional<QString> RefuseRestoreFolder(const QByteArray& folder)
{
    if (!folder.startsWith('/'))
        return QStringLiteral("The folder must be a full path beginning with \"/\": %1").arg(shown(folder));
    return std::nullopt;
}

namespace {

// The first source (its index in taking) spelt as key (a path's key) or as a folder it lies
// in, or nothing; the answers for the folders are kept in folders, for the paths beside it.
std::optional<qsizetype> firstTaking(const QByteArray& key, const QHash<QByteArray, qsizetype>& taking,
    QHash<QByteArray, std::optional<qsizetype>>& folders)
{
    const auto own = taking.constFind(key);
    std::optional<qsizetype> first = own != taking.constEnd() ? std::optional<qsizetype>(*own) : std::nullopt;
    // The folder's key: up to the "/" before the last name's ("/" and "./" have none).
    const qsizetype cut = key.size() > 1 ? QByteArray::fromRawData(key.constData(), key.size() - 1).lastIndexOf('/') + 1
                                         : 0;
    if (cut == 0)
        return first;
    const QByteArray folder = QByteArray::fromRawData(key.constData(), cut); // looked up in place
    auto known = folders.constFind(folder);
    if (known == folders.constEnd()) {
        const std::optional<qsizetype> above = firstTaking(folder, taking, folders);
        known = folders.insert(QByteArray(folder.constData(), cut), above);
    }
    if (*known && (!first || **known < *first))
        first = *known;
    return first;
}

// Why the copies of one source would land inside another source (or itself) that lies in
// the backup folder (forms: the folder's spellings), or nothing. A source holding the
// backup folder is passed over: the folder is left out of its listing. Each source's and
// each copy's spellings are made once, and a copy's containers are looked up by its key.
std::optional<QString> copiesInASource(const QByteArray& folder, const QList<Spelling>& forms,
    const QByteArrayList& sources, const QList<QList<Spelling>>& spelt, const CopiesLayout& layout, RealPaths& reals)
{
    if (!layout.pathPerSource)
        return std::nullopt;
    QByteArray base = folder;
    if (!layout.timestampFolder.isEmpty())
        base += '/' + layout.timestampFolder;
    // The sources' spellings that could take copies, each with the first source spelt so.
    QHash<QByteArray, qsizetype> taking;
    for (qsizetype i = 0; i < sources.size(); ++i)
        for (const Spelling& sourceForm : spelt.at(i))
            if (!std::any_of(forms.begin(), forms.end(),
                    [&](const Spelling& form) { return form.key.startsWith(sourceForm.key); }))
                if (!taking.contains(sourceForm.key))
                    taking.insert(sourceForm.key, i);
    if (taking.isEmpty())
        return std::nullopt;
    // Below the base's lexical form, a path with nothing to work out (no empty, "." or ".."
    // part) is its own: the copies of a set's many lines are not each worked out whole.
    QHash<QByteArray, std::optional<qsizetype>> folders; // firstTaking's answers for the copies' folders
    QByteArray lexicalBase = lexicallyNormal(base);
    if (lexicalBase.endsWith('/'))
        lexicalBase.chop(1);
    for (const QByteArray& copied : sources) {
        if (!copied.startsWith('/'))
            continue;
        QByteArray copies; // as the run joins them, "/" doubled or not
        copies.reserve(base.size() + 1 + copied.size());
        copies.append(base).append('/').append(copied);
        const bool simple = !copied.endsWith('/')
            && std::adjacent_find(copied.cbegin(), copied.cend(),
                   [](char a, char b) { return a == '/' && (b == '/' || b == '.'); })
                == copied.cend();
        QByteArray lexical;
        if (simple) {
            lexical.reserve(lexicalBase.size() + copied.size());
            lexical.append(lexicalBase).append(copied);
        } else {
            lexical = lexicallyNormal(copies);
        }
        for (const Spelling& copiesForm : spellings(copies, lexical, reals)) {
            const std::optional<qsizetype> first = firstTaking(copiesForm.key, taking, folders);
            if (!first)
                continue;
            return QStringLiteral("The backup folder %1 holds the source %2, and the copies of %3 would be "
                                  "written inside it (%4), over the files they back up. Choose a folder "
                                  "that holds no source, or keep the copies in timestamp folders.")
                .arg(shown(folder), shown(sources.at(*first)), shown(copied), shown(copiesForm.form));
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
    RealPaths reals;
    const QList<Spelling> forms = spellings(folder, reals);
    for (const Spelling& form : forms) {
        if (components(form.form).isEmpty()) {
            rule.refusal = QStringLiteral("The folder \"/\" cannot hold backups: choose a folder of its own.");
            return rule;
        }
    }
    QList<QList<Spelling>> spelt;
    spelt.reserve(sources.size());
    for (const QByteArray& source : sources) {
        spelt.append(spellings(source, reals));
        for (const Spelling& sourceForm : spelt.last()) {
            for (const Spelling& form : forms) {
                if (!form.key.startsWith(sourceForm.key))
                    continue;
                const QByteArrayList inner = components(form.form);
                const qsizetype depth = components(sourceForm.form).size();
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
    rule.refusal = copiesInASource(folder, forms, sources, spelt, layout, reals);
    return rule;
}

} // namespace targetfolders
