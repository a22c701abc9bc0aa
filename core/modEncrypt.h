#pragma once

#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <filesystem>

// modEncrypt: the set file's text hooks, and the routines the ".bf" transform (modHEX,
// clsBlowfish) shares: the file-existence test and the big-endian word reader and writer.
namespace modEncrypt {

// The points at which a set file's text would be transformed on its way to and from the
// disk. No transformation is applied: set files are plain text, and both return their
// argument unchanged.
QByteArray EncodeSetText(const QByteArray& strData);
QByteArray DecodeSetText(const QByteArray& strData);

// xfileExists::FileExists under this unit's name: true for a regular file or a link to
// one; false on any error, never throws.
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
