// modHEX: the ".bf" file encryption (whole files enciphered with Blowfish), not a hexadecimal codec.
#pragma once

#include "platform/atomicfile.h"
#include "platform/sourceread.h"

#include <QByteArray>
#include <cstdint>
#include <filesystem>
#include <functional>

// ".bf" files: a whole file encrypted with Blowfish (clsBlowfish) under the set's password.
// Files are written keyed; files that older versions wrote with the unkeyed transform (every
// table word zero, the password unused) are still read. Both run on the caller's thread,
// let the event loop run and stop on CancelRequested (see clsBlowfish). No error handler:
// every failure reaches the caller, and a failure writes nothing.
namespace modHEX {

// Encrypts Source into Dest (normally Source followed by ".bf"), replacing Dest only when
// done (flushed as platform::AtomicOutput takes flush). A missing source returns at once
// without touching Dest. An empty Password is refused with error 5: a ".bf" file is never
// written without a key. Returns how the source's last reading ended (a source that
// changed is read again, see clsBlowfish::EncryptFile).
platform::ReadingEnd EncryptFile(const std::filesystem::path& Source, const std::filesystem::path& Dest,
    const QByteArray& Password, platform::Flush flush = platform::Flush::Now);

// Decrypts the ".bf" file Source into Dest. It tries the keyed cipher first (unless Password
// is empty) and then the unkeyed transform; when neither passes the size check it raises
// "Incorrect size descriptor in Blowfish decryption" (a cut file or a wrong password) and
// writes nothing. A missing source returns at once without touching Dest. Dest is flushed as
// platform::AtomicOutput takes flush.
void DecryptFile(const std::filesystem::path& Source, const std::filesystem::path& Dest, const QByteArray& Password,
    platform::Flush flush = platform::Flush::Now);
// The same, telling progress the share of the file done so far, in percent, as it goes.
void DecryptFile(const std::filesystem::path& Source, const std::filesystem::path& Dest, const QByteArray& Password,
    const std::function<void(int32_t Percent)>& progress, platform::Flush flush = platform::Flush::Now);

// The same two transforms on bytes in memory: data becomes the ".bf" image, or the plain
// bytes again; on an error it is left unchanged.
void EncryptBytes(QByteArray& data, const QByteArray& Password);
void DecryptBytes(QByteArray& data, const QByteArray& Password);

} // namespace modHEX
