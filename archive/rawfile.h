#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// Plain byte input for the ".bf" transform (its output goes through platform::AtomicOutput).
// Every failure throws std::filesystem::filesystem_error carrying the system's errno, which
// the error mechanism turns into the matching file error (53 not found, 70 denied...).

// A file opened for reading; closed with the object.
class RawInput
{
public:
    explicit RawInput(const std::filesystem::path& path);
    ~RawInput();
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;

    uint64_t size() const { return m_size; } // the size when it was opened
    // Reads until count bytes are in, or the end of the file; returns the bytes read.
    size_t read(char* buffer, size_t count);

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    uint64_t m_size = 0;
};
