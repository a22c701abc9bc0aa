#include "versionmodes.h"

#include "engine/restorelist.h"
#include "platform/atomicfile.h"
#include "platform/diskcall.h"
#include "platform/filecopy.h"
#include "platform/leavable.h"
#include "platform/wholeio.h"

#include <QFile>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace versionmodes {

bool DiskHoldsModes(const QByteArray& folder)
{
    // Asked through the gateway: a folder on a share that stopped answering is taken to hold
    // modes, as one that cannot be opened.
    const auto answer = platform::CallOnDisk(folder.toStdString(), [folder] {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return true;
        struct stat st {};
        const bool holds = ::fstat(fd, &st) != 0 || platform::holdsModes(fd, st);
        ::close(fd);
        return holds;
    });
    return !answer || *answer.value;
}

std::optional<bool> FormHoldsModes(int compression, bool encrypted, bool ftp)
{
    if (compression != 0)
        return true;
    if (encrypted || ftp)
        return false;
    return std::nullopt;
}

bool CopiesHoldModes(int compression, bool encrypted, bool ftp, const QByteArray& folder)
{
    const std::optional<bool> form = FormHoldsModes(compression, encrypted, ftp);
    return form ? *form : DiskHoldsModes(folder);
}

QByteArray folderKey(const QByteArray& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

Modes ToKeep(const std::vector<QByteArray>& files, const Modes& seen, bool copiesHoldModes)
{
    Modes modes;
    // Looked at where an end can leave the look (a source on a share that stopped answering).
    const auto modeNow = [](const QByteArray& path) -> std::optional<mode_t> {
        struct statx st {};
        if (platform::StatxLeavably(path.constData(), 0, STATX_MODE, &st) != 0)
            return std::nullopt;
        return st.stx_mode & 0777;
    };
    for (const QByteArray& file : files) {
        if (const auto found = seen.find(file); found != seen.end())
            modes[file] = found->second & 0777;
        else if (const std::optional<mode_t> now = copiesHoldModes ? std::nullopt : modeNow(file))
            modes[file] = *now;
        // The folders above it, up to the first one met before (its own were all met then).
        for (qsizetype slash = file.lastIndexOf('/'); slash > 0; slash = file.lastIndexOf('/', slash - 1)) {
            const QByteArray folder = file.left(slash);
            const auto [at, added] = modes.try_emplace(folderKey(folder), mode_t(0));
            if (!added)
                break;
            if (const std::optional<mode_t> now = modeNow(folder))
                at->second = *now;
            else
                modes.erase(at);
        }
    }
    return modes;
}

// One line a file or folder: its bits in octal, a blank, its path (which holds no CR or LF). A
// line that is not one of these, or longer than a path can be, makes the file no modes file.
Modes Read(const QByteArray& setName, const QByteArray& versionKey)
{
    QByteArray bytes;
    if (platform::readFile(restorelist::VersionModesPath(setName, versionKey), bytes) != 0)
        return {};
    Modes modes;
    for (QByteArray line : bytes.split('\n')) {
        if (line.size() > PATH_MAX + 16)
            return {}; // longer than any line of a modes file
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype blank = line.indexOf(' ');
        bool ok = false;
        const uint bits = line.left(blank).toUInt(&ok, 8);
        if (blank <= 0 || !ok || bits > 0777 || blank + 1 >= line.size())
            return {};
        modes[line.mid(blank + 1)] = mode_t(bits);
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
