#pragma once

#include <optional>
#include <sys/types.h>

// The one way a restore or an extraction makes a folder inside a folder it holds open.
namespace platform {

// Makes the folder name in the open folder at, not following a link there, and opens it. A
// folder made gets its source's bits (none known: 0777 less the umask) with no set-ID or
// sticky bit, never writable by others, and always filled by its owner (the files put in it
// need that); a folder found there keeps its own. Its descriptor, or -1 with errno.
int makeFolderAt(int at, const char* name, std::optional<mode_t> bits);

} // namespace platform
