#pragma once

#include <QString>
#include <QStringList>

// Where the program's user guide (help/index.html) lies. Reads nothing but whether files
// exist.
namespace helpfile {

// The guide's first page below its folder.
inline constexpr char kIndex[] = "index.html";

// The folders that may hold the guide, in the order they are tried: a "help" folder beside
// the program, the installed data folder (as the install rule places it, relative to the
// program's folder), and the source tree the program was built from.
QStringList Folders(const QString& programFolder);

// The guide's first page in the first of folders that holds it, or an empty text.
QString Locate(const QStringList& folders);

} // namespace helpfile
