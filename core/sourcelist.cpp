#include "sourcelist.h"

#include <algorithm>

namespace sourcelist {

namespace {

QByteArrayList components(const QByteArray& path)
{
    QByteArrayList parts = path.split('/');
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

} // namespace sourcelist
