#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// Plain byte I/O for the ".bf" transform. Every failure throws
// std::filesystem::filesystem_error carrying the system's errno, which the error mechanism
// turns into the matching file error (53 not found, 70 denied, 61 disk full...).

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

// A new version of a file, written to a hidden temporary file in the target's folder.
// commit() flushes it to the disk and renames it over the target; if the object dies
// uncommitted the temporary file is removed and the old target stays as it was.
class AtomicOutput
{
public:
    explicit AtomicOutput(const std::filesystem::path& target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    void write(const char* data, size_t count);
    void commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    int m_fd = -1;
};
