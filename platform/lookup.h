#pragma once

#include <QByteArrayList>
#include <chrono>
#include <vector>

// Looks paths up for the windows that show them, without letting a share or a FUSE disk that
// has stopped answering hold the caller.
namespace platform {

// What a look-up found at a path, links followed; NoAnswer when it did not come back in time.
enum class PathKind { Missing, File, Folder, NoAnswer };

// How long a window waits for the look-ups it shows, all of them together.
inline constexpr std::chrono::milliseconds kLookUpWait { 250 };

// The kinds of paths, in their order. A path on a disk of its own reached without a link is
// looked up here; any other (stat) on threads of its own, a few at a time. Once wait has passed
// since the call began, the paths not answered are NoAnswer and their look-ups are left to their
// threads. While a look-up so left has not come back, its path and the paths given up with it
// are NoAnswer at once, without another look-up.
std::vector<PathKind> LookUp(const QByteArrayList& paths, std::chrono::milliseconds wait = kLookUpWait);

} // namespace platform
