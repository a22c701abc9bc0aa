#pragma once

#include <filesystem>

// The program's base folder (the "program folder"): $TARVEX_HOME, else
// $XDG_DATA_HOME/tarvex, else ~/.local/share/tarvex. Created with mode 0700 on first
// use. Every file the program writes lives below it unless the user chose the path.
namespace platform {

// The base folder, created when missing. Re-reads the environment on every call so that
// tests can point TARVEX_HOME at a temporary folder. Throws std::filesystem::filesystem_error
// when the folder cannot be created.
std::filesystem::path baseFolder();

// The folder $TARVEX_HOME names, made absolute; empty when the variable is unset or empty.
std::filesystem::path homeFromEnvironment();

// A sub-folder of the base folder ("data", "tmp"), created 0700 when missing.
std::filesystem::path baseSubFolder(const char* name);

} // namespace platform
