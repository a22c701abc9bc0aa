#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

// The rule that keeps the sources of a set apart: no source may be the same path as
// another, lie inside it, or contain it. Paths are bytes (any file name); they are compared
// by whole path components of their plain spelling (Plain), exactly (the file system tells
// "Data" from "data"), so "/data" does not cover "/database", and "/a/./b/" is "/a/b".
namespace sourcelist {

inline constexpr char kDuplicateText[]
    = "The item you are trying to add would create a duplicate backup item.\r\n\r\n"
      "If you have already added a file there is no need to add it twice, and if you have added a folder you should "
      "not add subfolders or files of that folder.\r\n\r\n"
      "The most recent file or folder has not been added.";

// The path with one spelling for one place: "//" and "/./" become "/", a "/" at the end is
// dropped ("/" stays) and "/.." at the top is "/". A name followed by "/.." goes with it
// while no part up to that name is a link; after a link the path steps back from where the
// link leads, as the kernel does ("/a/link/../b" is "/c/b" for a link to "/c/d"), and stays
// as written from there when the link leads nowhere. Only a "/.." looks at the file system.
QByteArray Plain(const QByteArray& path);

// True when a and b name the same path or one lies below the other.
bool Covers(const QByteArray& a, const QByteArray& b);

// True when inner names the same path as outer or lies below it.
bool Contains(const QByteArray& outer, const QByteArray& inner);

// The index of the first of existing that path would cover, or nothing when path may be added.
std::optional<qsizetype> FindCovering(const QByteArrayList& existing, const QByteArray& path);

// True when any two of paths cover each other (sorted once: no pair is compared twice).
bool AnyCovering(const QByteArrayList& paths);

} // namespace sourcelist
