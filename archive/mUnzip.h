#pragma once

#include "cUnzip.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

// The bridge from cUnzip to the ZIP layer: calls it with an object's options and name
// lists and turns the layer's callbacks into that object's events and directory entries.
// One call at a time (CurrentUnzip and PasswordDeclined are shared).
namespace mUnzip {

extern cUnzip* CurrentUnzip;   // the object whose call runs (kept after the call; cleared when it goes)
extern bool PasswordDeclined;  // the holder gave no password during this call

constexpr int32_t kMaxListNames = 1023; // names an include or exclude list holds

// Calls the layer for object with its options and the first includeCount / excludeCount
// names of the lists ("/"-separated entry names). Returns the layer's result, 0 when
// nothing went wrong. A list over 1023 names raises error 9 before anything happens; any
// failure is raised again with the source "<program>.VBUnzip" after CurrentUnzip is cleared.
int32_t VBUnzip(cUnzip& object, const UnzipControl& options, int32_t includeCount,
    const std::vector<QByteArray>& includeNames, int32_t excludeCount, const std::vector<QByteArray>& excludeNames);

// Splits an entry path (cut at its first NUL) at its last "/" into folder and name, turning
// every "/" into "\"; without "/" both stay as they are.
void SplitZipPath(QByteArray& path, QByteArray& folder);
// Turns every `from` in text into `to`; returns the index of the last one turned, -1 when none.
qsizetype ReplaceChar(QByteArray& text, char from, char to);

} // namespace mUnzip
