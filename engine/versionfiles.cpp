#include "versionfiles.h"

#include "core/sourcelist.h"
#include "platform/leavable.h"
#include "platform/ziplayer.h"
#include "restorelist.h"

#include <QSet>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace versionfiles {

namespace {

bool listable(const QByteArray& path)
{
    return !path.contains('\r') && !path.contains('\n');
}

// How a reading of the version ended.
enum class Reading {
    Read,
    Failed,     // the folder or archive is not there, or not readable
    Unanswered, // its share did not answer in time, or the end was asked (platform/leavable.h)
};

// A folder's regular files and subfolders (links are neither), found by one call through the
// gateway of the share the folder is on; what a call left behind finds stays its own.
struct FolderEntries {
    std::error_code error;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
};

std::optional<FolderEntries> readEntries(const fs::path& folder)
{
    const auto read = std::make_shared<FolderEntries>();
    if (!platform::RunOnPath(folder.native(), [read, folder] {
            std::error_code& ec = read->error;
            for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                platform::StillAnswering(); // a large folder that goes on answering lives on
                std::error_code typeError;
                if (it->is_symlink(typeError))
                    continue;
                if (it->is_directory(typeError))
                    read->folders.push_back(it->path());
                else if (it->is_regular_file(typeError))
                    read->files.push_back(it->path());
            }
        }))
        return std::nullopt;
    return std::move(*read);
}

// The files below the version's folder, each taken back to its source path by dropping the
// endings the backup gave it; files without those endings are no part of the version. A
// folder at a time, so that a share's time limit counts from its last folder read.
Reading readFolder(const QByteArray& folder, const QByteArray& suffix, OfferedFiles& offered)
{
    std::vector<std::pair<fs::path, QByteArray>> pending { { fs::path(folder.toStdString()), QByteArray() } };
    while (!pending.empty()) {
        const auto [path, relative] = std::move(pending.back()); // relative: "" or ending in "/"
        pending.pop_back();
        const std::optional<FolderEntries> entries = readEntries(path);
        if (!entries)
            return Reading::Unanswered;
        if (entries->error)
            return Reading::Failed;
        for (const fs::path& file : entries->files) {
            QByteArray name = relative + QByteArray::fromStdString(file.filename().native());
            if (!name.endsWith(suffix))
                continue;
            name.chop(suffix.size());
            if (name.isEmpty())
                continue;
            if (!listable(name))
                ++offered.unlisted;
            else
                offered.paths.push_back('/' + name);
        }
        for (const fs::path& sub : entries->folders)
            pending.emplace_back(sub, relative + QByteArray::fromStdString(sub.filename().native()) + '/');
    }
    return Reading::Read;
}

// The entries of the version's one archive (not its folders' own), its directory read by one
// call through the gateway of the share it is on. Read when it names a file.
Reading readArchive(const QByteArray& archive, OfferedFiles& offered)
{
    try {
        platform::loadZipLayer(); // here, on the main thread: the module is not loaded by a job
    } catch (...) {
        return Reading::Failed;
    }
    const auto names = std::make_shared<std::vector<QByteArray>>();
    if (!platform::RunOnPath(std::string_view(archive.constData(), size_t(archive.size())), [names, archive] {
            platform::UnzipOptions options;
            options.archive = archive;
            options.list = true;
            platform::UnzipCallbacks callbacks;
            callbacks.message = [names](int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, char,
                                    const QByteArray& name, const QByteArray&, uint32_t, char) {
                platform::StillAnswering(); // a large directory read a slice at a time lives on
                if (!name.isEmpty() && !name.endsWith('/'))
                    names->push_back(name);
            };
            try {
                platform::unzipArchive({}, {}, options, callbacks);
            } catch (...) {
                names->clear(); // the ZIP layer failed: nothing is read
            }
        }))
        return Reading::Unanswered;
    for (const QByteArray& name : *names) {
        if (!listable(name))
            ++offered.unlisted;
        else
            offered.paths.push_back('/' + name);
    }
    return names->empty() ? Reading::Failed : Reading::Read;
}

} // namespace

OfferedFiles FilesToOffer(const RestoreRequest& version, const QByteArrayList& sources)
{
    // The version's own list: what its run stored. Missing for versions stored before such
    // lists were kept; unreadable counts as missing.
    std::optional<std::vector<QByteArray>> ownList;
    std::error_code ec;
    if (!version.versionKey.isEmpty()) {
        const fs::path own = restorelist::VersionListPath(version.setName, version.versionKey);
        try {
            if (fs::is_regular_file(own, ec))
                ownList = restorelist::ReadLines(own);
        } catch (...) {
        }
    }
    OfferedFiles offered;
    const bool folderVersion = version.type.trimmed() == "1";
    const bool encrypted = version.encryption.trimmed() == "1";
    const QByteArray compression = version.compression.trimmed();
    Reading reading = Reading::Failed;
    if (folderVersion && (compression == "0" || compression == "2")) {
        QByteArray suffix = compression == "2" ? ".zip" : "";
        if (encrypted)
            suffix += ".bf";
        reading = readFolder(version.details, suffix, offered);
    } else if (folderVersion && compression == "1" && !encrypted) {
        reading = readArchive(version.archivePath, offered);
    }
    if (reading == Reading::Read) {
        std::function<bool(const QByteArray&)> foreign;
        if (ownList) {
            const QSet<QByteArray> own(ownList->begin(), ownList->end());
            foreign = [own](const QByteArray& path) { return !own.contains(path); };
        } else {
            foreign = [&](const QByteArray& path) {
                return std::none_of(sources.begin(), sources.end(), [&](const QByteArray& source) {
                    return source.startsWith('/') && sourcelist::Contains(source, path);
                });
            };
        }
        offered.paths.erase(std::remove_if(offered.paths.begin(), offered.paths.end(), foreign), offered.paths.end());
        std::sort(offered.paths.begin(), offered.paths.end());
        offered.fromVersion = true;
        return offered;
    }
    offered = OfferedFiles();
    offered.unanswered = reading == Reading::Unanswered;
    if (ownList) {
        offered.paths = std::move(*ownList);
        offered.fromVersion = true;
        return offered;
    }
    try {
        offered.paths = restorelist::ReadLines(restorelist::LastRunListPath(version.setName));
    } catch (...) {
        offered.paths.clear();
    }
    return offered;
}

} // namespace versionfiles
