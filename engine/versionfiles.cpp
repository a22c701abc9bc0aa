#include "versionfiles.h"

#include "archive/cUnzip.h"
#include "core/sourcelist.h"
#include "restorelist.h"

#include <QSet>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace versionfiles {

namespace {

bool listable(const QByteArray& path)
{
    return !path.contains('\r') && !path.contains('\n');
}

// The files below the version's folder, each taken back to its source path by dropping the
// endings the backup gave it; files without those endings are no part of the version.
bool readFolder(const QByteArray& folder, const QByteArray& suffix, OfferedFiles& offered)
{
    std::error_code ec;
    const fs::path root(folder.toStdString());
    if (!fs::is_directory(root, ec))
        return false;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        QByteArray relative = QByteArray::fromStdString(fs::relative(it->path(), root, typeError).string());
        if (typeError || !relative.endsWith(suffix))
            continue;
        relative.chop(suffix.size());
        if (relative.isEmpty())
            continue;
        if (!listable(relative))
            ++offered.unlisted;
        else
            offered.paths.push_back('/' + relative);
    }
    return !ec;
}

bool readArchive(const QByteArray& archive, OfferedFiles& offered)
{
    try {
        cUnzip unzip;
        unzip.setZipFile(archive);
        unzip.Directory();
        for (int32_t i = 1; i <= unzip.FileCount(); ++i) {
            const QByteArray name = unzip.FileStoredName(i);
            if (name.endsWith('/'))
                continue; // a folder entry
            if (!listable(name))
                ++offered.unlisted;
            else
                offered.paths.push_back('/' + name);
        }
        return unzip.FileCount() > 0;
    } catch (...) {
        return false;
    }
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
    bool read = false;
    if (folderVersion && (compression == "0" || compression == "2")) {
        QByteArray suffix = compression == "2" ? ".zip" : "";
        if (encrypted)
            suffix += ".bf";
        read = readFolder(version.details, suffix, offered);
    } else if (folderVersion && compression == "1" && !encrypted) {
        read = readArchive(version.archivePath, offered);
    }
    if (read) {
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
    if (ownList) {
        offered.paths = std::move(*ownList);
        offered.fromVersion = true;
        return offered;
    }
    try {
        offered.paths = restorelist::ReadLines(restorelist::LastRunListPath(version.setName));
    } catch (...) {
        offered = OfferedFiles();
    }
    return offered;
}

} // namespace versionfiles
