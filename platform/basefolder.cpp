/*
 * Picks the base folder from the environment, the first variable set and not empty winning, and
 * creates it or a folder below it on request.
 */
#include "basefolder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

fs::path homeFromEnvironment()
{
    const char* home = std::getenv("TARVEX_HOME");
    // A relative value is resolved against the working directory at the time of the call.
    return home && *home ? fs::absolute(home) : fs::path();
}

static fs::path chosenBase()
{
    if (fs::path home = homeFromEnvironment(); !home.empty())
        return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "tarvex";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/tarvex";
}

static void makePrivateFolder(const fs::path& dir)
{
    if (fs::is_directory(dir))
        return;
    // Missing parents get the default mode under the umask; only the last folder is made with
    // 0700.
    fs::create_directories(dir.parent_path());
    // EEXIST is accepted because another process may create the folder after the check above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw fs::filesystem_error("cannot create folder", dir, std::error_code(errno, std::generic_category()));
}

fs::path baseFolder()
{
    const fs::path base = chosenBase();
    makePrivateFolder(base);
    return base;
}

fs::path baseSubFolder(const char* name)
{
    const fs::path dir = baseFolder() / name;
    makePrivateFolder(dir);
    return dir;
}

} // namespace platform
