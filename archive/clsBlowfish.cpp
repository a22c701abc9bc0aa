/*
 * Turns plain bytes or files into ".bf" images and back, on top of a block cipher whose tables are
 * expanded from the key. Encryption writes a 12-byte header, appends the data and zero fill, and
 * sends everything through encryptBlocks; decryption first checks the length field through
 * checkedLength, then runs decryptBlocks and cuts the header and fill off. Both directions work
 * chunk by chunk and hand a Chain and a ProgressState from one chunk to the next, so chunks must
 * be processed in order and hold whole blocks. The tables are shared by the calls on an object,
 * and setKey must not run between the chunks of a transform.
 */
#include "clsBlowfish.h"

#include "blowfishtables.h"
#include "rawfile.h"

#include "core/globals.h"
#include "core/modEncrypt.h"
#include "core/modErrHandler.h"
#include "platform/atomicfile.h"
#include "platform/eventpump.h"
#include "platform/leavable.h"
#include "platform/sourcecalls.h"
#include "platform/sourceread.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHeader = 12;         // two random words and the length field
// A multiple of 8, so that no block is split between two chunks.
constexpr size_t kChunk = 1024 * 1024; // bytes transformed between turns of the event loop
static_assert(kChunk % 8 == 0);

// IsSizeError recognises the error by this very text, so the raising and the test share one
// constant.
const QString kSizeErrorText = QStringLiteral("Incorrect size descriptor in Blowfish decryption");

// It never returns, which lets callers use the optional length after their check without an else
// branch.
[[noreturn]] void raiseSizeError(const char* source)
{
    Raise(modErrHandler::vbObjectError, QString::fromLatin1(source), kSizeErrorText);
}

// Lets the event loop run now and then, and tells a job on a share that it goes on (a large
// file's transform takes long on a slow share); a cancelled run stops the transform.
void keepGoing(const char* source)
{
    platform::StillAnswering();
    platform::KeepResponsive();
    if (CancelRequested)
        Raise(errornumbers::kUserInterrupt, QString::fromLatin1(source));
}

void readExactly(RawInput& in, char* buffer, size_t count, const char* source)
{
    if (in.read(buffer, count) != count) // the file shrank while it was read
        Raise(errornumbers::kInputPastEndOfFile, QString::fromLatin1(source));
}

// The four bytes of x, highest first, each pick a word from their own box. The additions wrap at
// 32 bits, which the cipher relies on.
inline uint32_t roundF(const uint32_t (&S)[4][256], uint32_t x)
{
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

// Blowfish encryption written as 8 double rounds.
inline void encipher(const uint32_t (&P)[18], const uint32_t (&S)[4][256], uint32_t& L, uint32_t& R)
{
    // Each pass does two rounds with the halves trading roles, so no swap is needed inside the
    // loop. The crossing of l and r in the last two assignments makes up for it.
    uint32_t l = L;
    uint32_t r = R;
    for (int j = 0; j < 16; j += 2) {
        l ^= P[j];
        r ^= roundF(S, l) ^ P[j + 1];
        l ^= roundF(S, r);
    }
    L = P[17] ^ r;
    R = P[16] ^ l;
}

// Undoes encipher step by step in reverse order: the crossed output halves are taken back first,
// then the rounds run from P[15] down to P[0].
inline void decipher(const uint32_t (&P)[18], const uint32_t (&S)[4][256], uint32_t& L, uint32_t& R)
{
    uint32_t l = P[16] ^ R;
    uint32_t r = P[17] ^ L;
    for (int j = 14; j >= 0; j -= 2) {
        l ^= roundF(S, r);
        r ^= P[j + 1] ^ roundF(S, l);
        l ^= P[j];
    }
    L = l;
    R = r;
}

} // namespace

clsBlowfish::clsBlowfish(Tables tables, QObject* parent) : QObject(parent), m_origin(tables)
{
    resetTables();
}

void clsBlowfish::resetTables()
{
    if (m_origin == Tables::Zero) {
        std::memset(m_P, 0, sizeof m_P);
        std::memset(m_S, 0, sizeof m_S);
    } else {
        std::memcpy(m_P, blowfishtables::kInitialP, sizeof m_P);
        std::memcpy(m_S, blowfishtables::kInitialS, sizeof m_S);
    }
}

void clsBlowfish::setKey(const QByteArray& Key)
{
    // A fresh object holds an empty key, so an empty key set on it also ends here, without an
    // error and with the tables untouched.
    if (Key == m_key)
        return;
    m_key = Key;
    if (Key.isEmpty())
        Raise(errornumbers::kSubscriptOutOfRange, QStringLiteral("clsBlowfish.Key"));
    // The expansion below overwrites the tables, so a new key has to start from the original
    // values; otherwise the result would depend on the keys set before.
    resetTables();
    const auto* bytes = reinterpret_cast<const uint8_t*>(Key.constData());
    const qsizetype count = Key.size();
    qsizetype j = 0;
    // The key bytes are repeated until 18 words of 4 bytes are filled, 72 bytes in all. The key
    // "abc" gives the words "abca", "bcab", "cabc" and so on, first byte highest.
    for (uint32_t& p : m_P) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k) {
            word = (word << 8) | bytes[j];
            j = (j + 1) % count;
        }
        p ^= word;
    }
    // L and R are not reset between the two loops: each result is the input of the next
    // encipherment, which already uses the entries just replaced. The order of the tables and of
    // the entries is therefore part of the result.
    uint32_t L = 0;
    uint32_t R = 0;
    for (int i = 0; i < 18; i += 2) {
        encipher(m_P, m_S, L, R);
        m_P[i] = L;
        m_P[i + 1] = R;
    }
    for (auto& box : m_S) {
        for (int i = 0; i < 256; i += 2) {
            encipher(m_P, m_S, L, R);
            box[i] = L;
            box[i + 1] = R;
        }
    }
}

void clsBlowfish::EncipherBlock(uint32_t& L, uint32_t& R) const
{
    encipher(m_P, m_S, L, R);
}

void clsBlowfish::DecipherBlock(uint32_t& L, uint32_t& R) const
{
    decipher(m_P, m_S, L, R);
}

// The 7 makes the division round up: 5 plain bytes give (5 + 12 + 7) / 8 * 8 = 24, and an empty
// input gives 16, the smallest image.
uint64_t clsBlowfish::ImageLength(uint64_t plainLength)
{
    return (plainLength + kHeader + 7) / 8 * 8;
}

std::optional<uint64_t> clsBlowfish::PlainLength(uint64_t imageLength, uint32_t stored)
{
    if (imageLength < 16 || imageLength % 8 != 0)
        return std::nullopt;
    // The plain length lies in [imageLength - 19, imageLength - 12] and agrees with the field
    // in its low 32 bits.
    const uint32_t slack = static_cast<uint32_t>(imageLength - kHeader) - stored;
    // Slack is the number of fill bytes. An image of 24 with 5 stored gives 12 - 5 = 7 and is
    // accepted; with 13 stored the subtraction wraps to a huge value and is refused. The second
    // test matters for an image of 16, where a slack above 4 would make the length negative.
    if (slack > 7 || slack > imageLength - kHeader)
        return std::nullopt;
    return imageLength - kHeader - slack;
}

// The number alone is not enough, since the missing source errors of EncryptFile and DecryptFile
// carry it too.
bool clsBlowfish::IsSizeError(const VbError& e)
{
    return e.number == modErrHandler::vbObjectError && e.description == kSizeErrorText;
}

void clsBlowfish::setRandomSource(std::function<uint32_t()> next)
{
    m_random = std::move(next);
}

// The random words fill the first block, and chaining carries their effect through the whole
// image, so the same data under the same key gives different images. Only the low 32 bits of the
// length are stored; PlainLength recovers the rest from the image size.
void clsBlowfish::writeHeader(char* image, uint64_t plainLength)
{
    for (int i = 0; i < 2; ++i) {
        const uint32_t word = m_random ? m_random() : QRandomGenerator::system()->bounded(0x80000000u);
        qToLittleEndian<quint32>(word, image + 4 * i);
    }
    qToLittleEndian<quint32>(static_cast<uint32_t>(plainLength), image + 8);
}

// The image buffer must hold at least 16 bytes whenever imageLength passes the first test;
// imageLength is the size of the whole image, not of the buffer.
std::optional<uint64_t> clsBlowfish::checkedLength(const char* image, uint64_t imageLength)
{
    if (imageLength < 16 || imageLength % 8 != 0)
        return std::nullopt;
    // The length field sits in the second block: decipher the first two on a copy.
    char head[16];
    std::memcpy(head, image, sizeof head);
    Chain chain;
    // A threshold no offset reaches keeps this trial run from raising Progress.
    ProgressState silent { imageLength, UINT64_MAX };
    decryptBlocks(head, sizeof head, chain, 0, silent);
    return PlainLength(imageLength, qFromLittleEndian<quint32>(head + 8));
}

// Works in place on whole blocks, so length must be a multiple of 8. The chain is read at the
// start and stored back at the end for the next chunk; offset is the chunk's place in the image
// and serves progress only.
void clsBlowfish::encryptBlocks(char* data, size_t length, Chain& chain, uint64_t offset, ProgressState& progress)
{
    uint32_t cl = chain.L;
    uint32_t cr = chain.R;
    for (size_t i = 0; i < length; i += 8) {
        uint32_t L = modEncrypt::GetWord(data + i) ^ cl;
        uint32_t R = modEncrypt::GetWord(data + i + 4) ^ cr;
        encipher(m_P, m_S, L, R);
        modEncrypt::PutWord(L, data + i);
        modEncrypt::PutWord(R, data + i + 4);
        cl = L;
        cr = R;
        if (offset + i >= progress.threshold)
            reached(progress, offset + i);
    }
    chain = { cl, cr };
}

void clsBlowfish::decryptBlocks(char* data, size_t length, Chain& chain, uint64_t offset, ProgressState& progress)
{
    uint32_t cl = chain.L;
    uint32_t cr = chain.R;
    for (size_t i = 0; i < length; i += 8) {
        // The enciphered words are kept because the block is overwritten in place, while the next
        // block still needs them as its chaining value.
        const uint32_t L0 = modEncrypt::GetWord(data + i);
        const uint32_t R0 = modEncrypt::GetWord(data + i + 4);
        uint32_t L = L0;
        uint32_t R = R0;
        decipher(m_P, m_S, L, R);
        modEncrypt::PutWord(L ^ cl, data + i);
        modEncrypt::PutWord(R ^ cr, data + i + 4);
        cl = L0;
        cr = R0;
        if (offset + i >= progress.threshold)
            reached(progress, offset + i);
    }
    chain = { cl, cr };
}

// Sets the next threshold just past the following whole percent, so a large image raises about 100
// signals and not one per block. With 1000 bytes, offset 0 reports 0 and sets the threshold to 11;
// offset 16 then reports 1 and sets it to 21.
void clsBlowfish::reached(ProgressState& progress, uint64_t offset)
{
    const double length = static_cast<double>(progress.imageLength);
    progress.percent = static_cast<int32_t>(static_cast<double>(offset) / length * 100.0);
    progress.threshold = static_cast<uint64_t>(std::nearbyint((progress.percent + 1) / 100.0 * length + 1.0));
    emit Progress(progress.percent);
}

// Offsets passed to reached are block starts, below the image length, so the closing 100 comes
// from here. Callers run it once the result is in place, so a handler of 100 finds the work
// complete.
void clsBlowfish::finish(ProgressState& progress)
{
    if (progress.percent != 100) {
        progress.percent = 100;
        emit Progress(100);
    }
}

void clsBlowfish::EncryptByte(QByteArray& ByteArray, const QByteArray& Key)
{
    if (!Key.isEmpty())
        setKey(Key);
    const uint64_t plainLength = static_cast<uint64_t>(ByteArray.size());
    const uint64_t imageLength = ImageLength(plainLength);
    // Zeroed at once, which already supplies the fill behind the data.
    QByteArray image(static_cast<qsizetype>(imageLength), '\0');
    writeHeader(image.data(), plainLength);
    std::memcpy(image.data() + kHeader, ByteArray.constData(), plainLength);
    Chain chain;
    ProgressState progress { imageLength };
    for (uint64_t offset = 0; offset < imageLength; offset += kChunk) {
        const size_t length = std::min<uint64_t>(kChunk, imageLength - offset);
        encryptBlocks(image.data() + offset, length, chain, offset, progress);
        // Events run here, but CancelRequested is not looked at: the array transforms go on to
        // their end, unlike the file transforms.
        platform::KeepResponsive();
    }
    ByteArray = image;
    finish(progress);
}

void clsBlowfish::DecryptByte(QByteArray& ByteArray, const QByteArray& Key)
{
    if (!Key.isEmpty())
        setKey(Key);
    const uint64_t imageLength = static_cast<uint64_t>(ByteArray.size());
    // Checked before the first block is changed, which leaves the array as it was when the size
    // error is raised.
    const std::optional<uint64_t> plainLength = checkedLength(ByteArray.constData(), imageLength);
    if (!plainLength)
        raiseSizeError("clsBlowfish.DecryptByte");
    Chain chain;
    ProgressState progress { imageLength };
    char* image = ByteArray.data();
    for (uint64_t offset = 0; offset < imageLength; offset += kChunk) {
        const size_t length = std::min<uint64_t>(kChunk, imageLength - offset);
        decryptBlocks(image + offset, length, chain, offset, progress);
        platform::KeepResponsive();
    }
    ByteArray = ByteArray.mid(kHeader, static_cast<qsizetype>(*plainLength));
    finish(progress);
}

QByteArray clsBlowfish::EncryptString(const QByteArray& Text, const QByteArray& Key)
{
    QByteArray bytes = Text;
    EncryptByte(bytes, Key);
    return bytes;
}

QByteArray clsBlowfish::DecryptString(const QByteArray& Text, const QByteArray& Key)
{
    QByteArray bytes = Text;
    DecryptByte(bytes, Key);
    return bytes;
}

platform::ReadingEnd clsBlowfish::EncryptFile(const std::filesystem::path& SourceFile,
    const std::filesystem::path& DestFile, const QByteArray& Key, platform::Flush flush)
{
    static const char* const source = "clsBlowfish.EncryptFile";
    // Only a missing source: anything else at its name is refused by its reading.
    if (platform::IsMissing(SourceFile.c_str()))
        Raise(modErrHandler::vbObjectError, QString::fromLatin1(source),
            QStringLiteral("Error in Skipjack EncryptFile procedure (Source file does not exist)."));
    if (!Key.isEmpty())
        setKey(Key);
    const platform::ReadOnlyFile file(SourceFile);
    if (!file.isOpen())
        throw std::filesystem::filesystem_error("open", SourceFile,
            std::error_code(file.error(), std::generic_category()));
    platform::SourceReader in(file.fd(), SourceFile);
    platform::AtomicOutput out(DestFile, 0600, flush); // a file of private data: only its owner reads it
    // A source that changed while it was read is read again; one that only grew is kept as its
    // first bytes stood when they were read.
    ProgressState progress { 0 };
    const platform::SourceState state = platform::readUntilKept({}, SourceFile, [&](int reading) {
        // Another reading starts from nothing: the output is rewound, the size taken anew, and the
        // header, chain and progress are made afresh, so no block of the earlier reading remains
        // in the image.
        if (reading > 1)
            out.rewind();
        in.begin();
        const uint64_t plainLength = in.size();
        const uint64_t imageLength = ImageLength(plainLength);
        std::vector<char> buffer(std::min<uint64_t>(kChunk, imageLength)); // a small file needs no whole chunk
        writeHeader(buffer.data(), plainLength);
        // The header takes the first 12 bytes, so the first chunk holds up to 1048564 bytes of
        // data and later ones up to 1048576.
        size_t filled = kHeader;
        uint64_t remaining = plainLength;
        Chain chain;
        progress = ProgressState { imageLength };
        // The step adds filled to offset before setting it to 0; the order of the two matters.
        for (uint64_t offset = 0; offset < imageLength; offset += filled, filled = 0) {
            const size_t wanted = std::min<uint64_t>(remaining, kChunk - filled);
            // A file that ended before its size changed: the rest is zero, as the image's fill.
            const size_t got = in.read(buffer.data() + filled, wanted);
            std::memset(buffer.data() + filled + got, 0, wanted - got);
            filled += wanted;
            remaining -= wanted;
            // With 5 plain bytes, filled is 17 and end is 24, so 7 zeros follow. An empty source
            // comes here in its only pass and gets 4.
            if (remaining == 0) { // the zero fill; it never overflows a full chunk (both are multiples of 8)
                const size_t end = imageLength - offset;
                std::memset(buffer.data() + filled, 0, end - filled);
                filled = end;
            }
            encryptBlocks(buffer.data(), filled, chain, offset, progress);
            out.write(buffer.data(), filled);
            keepGoing(source);
        }
        return in.end();
    });
    // Reached only when the readings are over; a cancel or failure throws earlier and the target
    // is not replaced.
    out.commit();
    finish(progress);
    return { state, in.size(), mode_t(in.endStatus().st_mode & 0777) };
}

void clsBlowfish::DecryptFile(const std::filesystem::path& SourceFile, const std::filesystem::path& DestFile,
    const QByteArray& Key, platform::Flush flush)
{
    static const char* const source = "clsBlowfish.DecryptFile";
    if (!modEncrypt::FileExist(SourceFile))
        Raise(modErrHandler::vbObjectError, QString::fromLatin1(source),
            QStringLiteral("Error in Blowfish DecryptFile procedure (Source file does not exist)."));
    if (!Key.isEmpty())
        setKey(Key);
    RawInput in(SourceFile);
    const uint64_t imageLength = in.size();
    if (imageLength < 16 || imageLength % 8 != 0)
        raiseSizeError(source);

    size_t length = std::min<uint64_t>(kChunk, imageLength);
    std::vector<char> buffer(length); // a small file needs no whole chunk
    // The first chunk is read ahead for the length check and then used by the loop below.
    // checkedLength deciphers a copy, so the buffer is still enciphered when the loop starts.
    readExactly(in, buffer.data(), length, source);
    const std::optional<uint64_t> plainLength = checkedLength(buffer.data(), imageLength);
    if (!plainLength)
        raiseSizeError(source);
    platform::AtomicOutput out(DestFile, 0600, flush); // a file of private data: only its owner reads it

    const uint64_t dataEnd = kHeader + *plainLength;
    Chain chain;
    ProgressState progress { imageLength };
    for (uint64_t offset = 0;;) {
        decryptBlocks(buffer.data(), length, chain, offset, progress);
        // Only the part of the chunk between header and fill is written. An image of 24 with 5
        // plain bytes has dataEnd 17, so bytes 12 to 16 go out; for an empty plain file both
        // bounds are 12 and nothing is written.
        const uint64_t from = std::max<uint64_t>(offset, kHeader);
        const uint64_t to = std::min<uint64_t>(offset + length, dataEnd);
        if (to > from)
            out.write(buffer.data() + (from - offset), to - from);
        offset += length;
        keepGoing(source);
        // The test stands between the transform and the next read, so nothing is read past the
        // last chunk.
        if (offset == imageLength)
            break;
        length = std::min<uint64_t>(kChunk, imageLength - offset);
        readExactly(in, buffer.data(), length, source);
    }
    out.commit();
    finish(progress);
}
