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

bool Covers(const QByteArray& a, const QByteArray& b)
{
    // A relative path and an absolute one never meet; both forms keep their leading "/".
    if (a.startsWith('/') != b.startsWith('/'))
        return false;
    const QByteArrayList pa = components(a), pb = components(b);
    return isPrefix(pa, pb) || isPrefix(pb, pa);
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
