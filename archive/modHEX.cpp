#include "modHEX.h"

#include "clsBlowfish.h"

#include "core/modEncrypt.h"
#include "core/modErrHandler.h"
#include "platform/sourcecalls.h"

namespace modHEX {

namespace {

void refuseEmptyPassword(const QByteArray& Password, const char* source)
{
    if (Password.isEmpty())
        Raise(errornumbers::kInvalidProcedureCall, QString::fromLatin1(source),
            QStringLiteral("A password is needed to encrypt a file"));
}

// Runs decrypt with the keyed cipher and, when its size check fails or there is no
// password, with the unkeyed transform of older files.
template <typename Decrypt>
void withKeyedThenUnkeyed(const QByteArray& Password, Decrypt decrypt)
{
    if (!Password.isEmpty()) {
        try {
            clsBlowfish keyed;
            decrypt(keyed, Password);
            return;
        } catch (const VbError& e) {
            if (!clsBlowfish::IsSizeError(e))
                throw;
        }
    }
    clsBlowfish unkeyed(clsBlowfish::Tables::Zero);
    decrypt(unkeyed, QByteArray());
}

} // namespace

platform::ReadingEnd EncryptFile(const std::filesystem::path& Source, const std::filesystem::path& Dest,
    const QByteArray& Password, platform::Flush flush)
{
    // Only a missing source is passed over: whatever else stands at its name (a pipe, a
    // folder) is refused by the encryption's reading.
    if (platform::IsMissing(Source.c_str()))
        return {};
    refuseEmptyPassword(Password, "modHEX.EncryptFile");
    return clsBlowfish().EncryptFile(Source, Dest, Password, flush);
}

void DecryptFile(const std::filesystem::path& Source, const std::filesystem::path& Dest, const QByteArray& Password,
    platform::Flush flush)
{
    DecryptFile(Source, Dest, Password, {}, flush);
}

void DecryptFile(const std::filesystem::path& Source, const std::filesystem::path& Dest, const QByteArray& Password,
    const std::function<void(int32_t Percent)>& progress, platform::Flush flush)
{
    if (!modEncrypt::FileExist(Source))
        return;
    withKeyedThenUnkeyed(Password, [&](clsBlowfish& cipher, const QByteArray& key) {
        if (progress)
            QObject::connect(&cipher, &clsBlowfish::Progress, progress);
        cipher.DecryptFile(Source, Dest, key, flush);
    });
}

void EncryptBytes(QByteArray& data, const QByteArray& Password)
{
    refuseEmptyPassword(Password, "modHEX.EncryptBytes");
    clsBlowfish().EncryptByte(data, Password);
}

void DecryptBytes(QByteArray& data, const QByteArray& Password)
{
    withKeyedThenUnkeyed(Password, [&](clsBlowfish& cipher, const QByteArray& key) { cipher.DecryptByte(data, key); });
}

} // namespace modHEX
