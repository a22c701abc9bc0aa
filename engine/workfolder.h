#pragma once

#include <QString>
#include <filesystem>

// The restore's work folder: "tmp" in the program's base folder, where fetched copies are
// decrypted and unzipped before they are placed.
namespace workfolder {

// The base folder followed by "tmp".
std::filesystem::path Path();

// Empties the work folder and makes it again (mode 0700). Only what lies below the base
// folder's own "tmp" is removed: links inside are removed, never followed, and a link or a
// file standing in the place of "tmp" is removed itself and a real folder made. Returns ""
// when the folder is empty and in place, else what went wrong.
QString Empty();

} // namespace workfolder
