#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: the Qt application some services need, the input split into
// fields, and a failure that stops the fuzzer (or the corpus replay) on a broken invariant.
namespace fuzzsupport {

// Creates the one QCoreApplication on first use (event pump, timers); safe to call often.
void ensureApp();

// The input as bytes, and split into at most n fields at the byte 0x01 (the last field
// keeps any further 0x01); missing fields are empty.
QByteArray bytes(const uint8_t* data, size_t size);
QByteArrayList fields(const uint8_t* data, size_t size, int n);

// Prints what was expected and aborts: the fuzzer saves the input, the replay test fails.
[[noreturn]] void broken(const char* invariant, const QByteArray& detail = {});

} // namespace fuzzsupport

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzsupport::broken(#condition, detail);                                               \
    } while (0)
