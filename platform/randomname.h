#pragma once

#include <string>

namespace platform {

// Six lower-case letters or digits from the system's random source: the part of a temporary
// or marking name that keeps it apart from others made in the same place (36^6 names, the same
// on a disk or server that ignores case).
std::string randomName();

} // namespace platform
