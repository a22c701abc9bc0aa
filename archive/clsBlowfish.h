#pragma once

#include "platform/atomicfile.h"
#include "platform/sourceread.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

class VbError;

// The Blowfish block cipher (64-bit blocks, 16 rounds) under a key given as bytes, and the
// ".bf" format built on it: an image of two random words, the plain length and the data,
// zero-filled to a multiple of 8 bytes, chained block by block (CBC from a zero chaining
// value, each block read as two big-endian words).
//
// Files are streamed in chunks, so memory does not grow with the file; the output is written
// to a temporary file in the target's folder and renamed over the target only when it is
// complete, so a failure leaves the old target and no partial file. Long work lets the event
// loop run about every 50 ms, and CancelRequested stops a file transform (error 18).
// Nothing is caught here: failures throw VbError, and file errors throw
// std::filesystem::filesystem_error (mapped to the file error numbers by modErrHandler).
// One transform at a time per object; event handlers must not change its key meanwhile.
class clsBlowfish : public QObject
{
    Q_OBJECT

public:
    enum class Tables {
        Initial, // the published initial values, expanded from the key by setKey
        Zero     // every word zero and no key: the unkeyed transform of older ".bf" files
    };

    explicit clsBlowfish(Tables tables = Tables::Initial, QObject* parent = nullptr);

    // The array becomes its ".bf" image. A non-empty Key is set first (see setKey); an empty
    // Key keeps the tables as they are.
    void EncryptByte(QByteArray& ByteArray, const QByteArray& Key);
    QByteArray EncryptString(const QByteArray& Text, const QByteArray& Key);
    QByteArray DecryptString(const QByteArray& Text, const QByteArray& Key);
    // Makes the ".bf" file DestFile from SourceFile, flushed as platform::AtomicOutput takes
    // flush. A missing source raises an error. The source is read through a SourceReader: one
    // that changed while it was read is read again, up to kSourceReadings times in all; how
    // the last reading ended is returned.
    platform::ReadingEnd EncryptFile(const std::filesystem::path& SourceFile, const std::filesystem::path& DestFile,
        const QByteArray& Key, platform::Flush flush = platform::Flush::Now);
    // Restores the plain file DestFile from the ".bf" file SourceFile. The size check runs
    // before anything is written: when it fails (a cut file or another key) nothing is written.
    void DecryptFile(const std::filesystem::path& SourceFile, const std::filesystem::path& DestFile,
        const QByteArray& Key, platform::Flush flush = platform::Flush::Now);
    // The ".bf" image in the array becomes the plain bytes; on the size error it is unchanged.
    void DecryptByte(QByteArray& ByteArray, const QByteArray& Key);

    // The write-only Key: expands Key into the tables (the published key schedule; bytes after
    // the 72nd take no part). The same key again changes nothing; an empty key after another
    // raises error 9 and keeps the tables.
    void setKey(const QByteArray& Key);

    // The block function and its inverse on the halves of one block.
    void EncipherBlock(uint32_t& L, uint32_t& R) const;
    void DecipherBlock(uint32_t& L, uint32_t& R) const;

    // The length of the ".bf" image of n plain bytes: n + 12 rounded up to a multiple of 8.
    static uint64_t ImageLength(uint64_t plainLength);
    // The plain length that an image of imageLength bytes holds when its length field reads
    // stored, or nothing when they do not fit. The field keeps the low 32 bits of the length;
    // the image is 12 to 19 bytes longer than the data, which makes the full length unique.
    static std::optional<uint64_t> PlainLength(uint64_t imageLength, uint32_t stored);
    // Whether e is the size error ("Incorrect size descriptor in Blowfish decryption").
    static bool IsSizeError(const VbError& e);

    // Source of the two random words at the head of an image, each 0 to 2147483647; tests
    // set a fixed one. Empty: the system's random generator.
    void setRandomSource(std::function<uint32_t()> next);

signals:
    // The share of the image done so far, in percent; the last one is always 100.
    void Progress(int32_t Percent);

private:
    struct Chain {
        uint32_t L = 0; // the previous enciphered block, left word
        uint32_t R = 0;
    };
    struct ProgressState {
        uint64_t imageLength = 0;
        uint64_t threshold = 0; // next image offset at which Progress is raised
        int32_t percent = 0;
    };

    void resetTables();
    void writeHeader(char* image, uint64_t plainLength);
    std::optional<uint64_t> checkedLength(const char* image, uint64_t imageLength);
    void encryptBlocks(char* data, size_t length, Chain& chain, uint64_t offset, ProgressState& progress);
    void decryptBlocks(char* data, size_t length, Chain& chain, uint64_t offset, ProgressState& progress);
    void reached(ProgressState& progress, uint64_t offset);
    void finish(ProgressState& progress);

    Tables m_origin;
    uint32_t m_P[18];
    uint32_t m_S[4][256];
    QByteArray m_key; // the key of the current expansion
    std::function<uint32_t()> m_random;
};
