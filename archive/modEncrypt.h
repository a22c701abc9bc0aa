#pragma once

#include <QtEndian>
#include <cstdint>
#include <filesystem>

// The routines the ".bf" transform shares: the file-existence test and the big-endian
// word reader and writer. (The set file's text hooks of the same unit live in core/.)
namespace modEncrypt {

// True when the size of the file at Path can be read (a regular file, or a link to one);
// false on any error, never throws.
bool FileExist(const std::filesystem::path& Path);

// The big-endian 32-bit word at bytes[0..3].
inline uint32_t GetWord(const char* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

// Stores word big-endian at bytes[0..3].
inline void PutWord(uint32_t word, char* bytes)
{
    qToBigEndian<quint32>(word, bytes);
}

} // namespace modEncrypt
