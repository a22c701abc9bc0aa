#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <system_error>

// Copies and folders made for other people's eyes: what a backup writes at a destination and
// a restore at its target.
namespace platform {

// Copies the regular file source to target through AtomicOutput (target is replaced whole or
// left as it was). The copy gets mode, or, without one, source's permission bits with the
// set-user-ID and set-group-ID bits dropped; it always gets source's modification time, as
// "cp -p" does. step runs after each piece with the bytes written. Throws
// std::filesystem::filesystem_error carrying the errno (EINVAL: source is no regular file).
void copyFile(const std::filesystem::path& source, const std::filesystem::path& target, std::optional<mode_t> mode,
    const std::function<void(size_t bytes)>& step = {});

// Flushes folder's entries (the names of the files renamed into it) to disk: a file whose
// data was flushed is durable only once its name is. An error or none.
std::error_code syncFolder(const std::filesystem::path& folder);

// Makes folder and every missing folder above it with mode 0700; folders that exist keep
// their mode. An error (or ENOTDIR when something else stands in the way) or none.
std::error_code makePrivateFolders(const std::filesystem::path& folder);

} // namespace platform
