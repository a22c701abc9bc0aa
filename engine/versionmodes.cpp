#include "versionmodes.h"

#include "engine/restorelist.h"
#include "platform/atomicfile.h"
#include "platform/filecopy.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace versionmodes {

bool DiskHoldsModes(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st {};
    const bool holds = ::fstat(fd, &st) != 0 || platform::holdsModes(fd, st);
    ::close(fd);
    return holds;
}

bool FormHoldsModes(int compression, bool encrypted, bool ftp)
{
    return compression != 0 || (!encrypted && !ftp);
}

Modes ToKeep(const std::vector<QByteArray>& sources, const QByteArray& folder, bool formHoldsModes)
{
    Modes modes;
    if (sources.empty() || (formHoldsModes && DiskHoldsModes(folder)))
        return modes;
    for (const QByteArray& source : sources) {
        struct stat st {};
        if (::stat(source.constData(), &st) == 0)
            modes[source] = st.st_mode & 0777;
    }
    return modes;
}

// One line a file: its bits in octal, a blank, its path (which holds no CR or LF).
Modes Read(const QByteArray& setName, const QByteArray& versionKey)
{
    Modes modes;
    const fs::path path = restorelist::VersionModesPath(setName, versionKey);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return modes;
    try {
        for (const QByteArray& line : restorelist::ReadLines(path)) {
            const qsizetype blank = line.indexOf(' ');
            bool ok = false;
            const uint bits = line.left(blank).toUInt(&ok, 8);
            if (blank > 0 && ok && bits <= 0777 && blank + 1 < line.size())
                modes[line.mid(blank + 1)] = mode_t(bits);
        }
    } catch (...) {
        return {};
    }
    return modes;
}

void Write(const QByteArray& setName, const QByteArray& versionKey, const Modes& modes)
{
    const fs::path path = restorelist::VersionModesPath(setName, versionKey);
    if (modes.empty()) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return;
    }
    if (const std::error_code ec = platform::makePrivateFolders(path.parent_path()))
        throw fs::filesystem_error("mkdir", path.parent_path(), ec);
    platform::AtomicOutput output(path, 0600);
    for (const auto& [source, bits] : modes)
        output.write(QByteArray::number(uint(bits), 8).rightJustified(4, '0') + ' ' + source + "\r\n");
    output.commit();
}

} // namespace versionmodes
