#include "sourcelist.h"

#include <algorithm>
#include <filesystem>

namespace sourcelist {

QByteArray Plain(const QByteArray& path)
{
    if (path.isEmpty())
        return path;
    QByteArray plain = QByteArray::fromStdString(std::filesystem::path(path.toStdString()).lexically_normal().native());
    while (plain.size() > 1 && plain.endsWith('/'))
        plain.chop(1);
    return plain;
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
    // Each path as its components, each followed by "/": a path covers another exactly when
    // its form begins the other's, and sorted, a form stands right before the first of the
    // forms it begins.
    QByteArrayList forms;
    forms.reserve(paths.size());
    for (const QByteArray& path : paths) {
        QByteArray form = path.startsWith('/') ? "/" : "";
        for (const QByteArray& part : components(path))
            form += part + '/';
        forms << form;
    }
    std::sort(forms.begin(), forms.end());
    for (qsizetype i = 1; i < forms.size(); ++i)
        if (forms.at(i).startsWith(forms.at(i - 1)))
            return true;
    return false;
}

} // namespace sourcelist
