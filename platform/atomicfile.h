#pragma once

#include <QByteArray>
#include <filesystem>
#include <sys/types.h>

namespace platform {

// Replaces the file at path with bytes: writes a temporary file in the same folder with
// the given mode, flushes it to disk and renames it over path, so that readers see the old
// or the new content, never a part. Returns 0, or the errno of the failing step (the
// temporary file is removed then and path is untouched). An existing file without its
// owner's write permission is read-only: EACCES, nothing written.
int writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes, mode_t mode = 0600);

} // namespace platform
