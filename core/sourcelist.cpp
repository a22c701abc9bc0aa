#include "sourcelist.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace sourcelist {

namespace {

// True when a part of the path made of parts (absolute when it begins with "/") is a link;
// the first *known of them are known to be none, and all are once it returns false.
bool holdsLink(bool absolute, const QByteArrayList& parts, qsizetype* known)
{
    QByteArray prefix = absolute ? "/" : "";
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += parts[i];
        struct stat st {};
        if (i >= *known && ::lstat(prefix.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return true;
        prefix += '/';
    }
    *known = parts.size();
    return false;
}

// Whether path is plain as it stands: no empty, "." or ".." part and no trailing slash (a
// listing asks this of every path, most of them plain already).
bool alreadyPlain(QByteArrayView path)
{
    if (path == "/")
        return true;
    // A part ends at each "/" and at the end; a trailing "/" leaves an empty one.
    for (qsizetype start = path.startsWith('/') ? 1 : 0, end = start; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const qsizetype length = end - start;
        if (length == 0 || (length <= 2 && path[start] == '.' && path[end - 1] == '.')) // "", "." or ".."
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

QByteArray Plain(const QByteArray& path)
{
    if (path.isEmpty() || alreadyPlain(path))
        return path;
    bool absolute = path.startsWith('/');
    QByteArrayList parts;
    qsizetype known = 0; // the first parts known to be no link: each part is looked at once
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part != ".." || (parts.isEmpty() && !absolute) || (!parts.isEmpty() && parts.last() == "..")) {
            parts << part;
            continue;
        }
        // "/.." is "/"; "name/.." the folder above name, unless a part up to name is a link:
        // then the kernel steps back from where the link leads, and so does the path (left as
        // written when the link leads nowhere).
        if (holdsLink(absolute, parts, &known)) {
            const QByteArray prefix = (absolute ? "/" : "") + parts.join('/');
            char* real = ::realpath(prefix.constData(), nullptr);
            if (!real) {
                parts << part;
                continue;
            }
            parts = QByteArray(real).split('/');
            std::free(real);
            parts.removeAll(QByteArray());
            absolute = true;
            known = parts.size(); // a real path holds no link
        }
        if (!parts.isEmpty())
            parts.removeLast();
        known = std::min(known, parts.size());
    }
    const QByteArray joined = parts.join('/');
    return absolute ? '/' + joined : joined.isEmpty() ? QByteArray(".") : joined;
}

namespace {

QByteArrayList components(const QByteArray& path)
{
    QByteArrayList parts = Plain(path).split('/');
    parts.removeAll(QByteArray());
    return parts;
}

bool isPrefix(const QByteArrayList& shorter, const QByteArrayList& longer)
{
    return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

} // namespace

bool Contains(const QByteArray& outer, const QByteArray& inner)
{
    // A relative path and an absolute one never meet; both forms keep their leading "/".
    return outer.startsWith('/') == inner.startsWith('/') && isPrefix(components(outer), components(inner));
}

bool Covers(const QByteArray& a, const QByteArray& b)
{
    return Contains(a, b) || Contains(b, a);
}

std::optional<qsizetype> FindCovering(const QByteArrayList& existing, const QByteArray& path)
{
    for (qsizetype i = 0; i < existing.size(); ++i) {
        if (Covers(existing.at(i), path))
            return i;
    }
    return std::nullopt;
}

bool AnyCovering(const QByteArrayList& paths)
{
    // Each path as its components, each followed by "/" (its plain spelling, which has no
    // empty part, and a "/"): a path covers another exactly when its form begins the
    // other's, and sorted, a form stands right before the first of the forms it begins.
    QByteArrayList forms;
    forms.reserve(paths.size());
    for (const QByteArray& path : paths) {
        const QByteArray plain = Plain(path);
        forms << (plain.isEmpty() || plain == "/" ? plain : plain + '/');
    }
    std::sort(forms.begin(), forms.end());
    for (qsizetype i = 1; i < forms.size(); ++i)
        if (forms.at(i).startsWith(forms.at(i - 1)))
            return true;
    return false;
}

} // namespace sourcelist
