#pragma once

#include <cstdint>

// The published initial Blowfish tables, before any key is expanded into them.
namespace blowfishtables {

extern const uint32_t kInitialP[18];
extern const uint32_t kInitialS[4][256];

} // namespace blowfishtables
