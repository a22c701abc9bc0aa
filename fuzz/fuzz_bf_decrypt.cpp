// ".bf" files as they may come back from a destination: decryption of any bytes under any
// password either gives bytes or fails leaving the input as it was (and no output file);
// what is encrypted decrypts back to the same bytes.
// Input: a byte giving the password's length (modulo 57), the password, then the file.
#include "archive/modHEX.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "fuzzsupport.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzzsupport::ensureApp();
    CancelRequested = false;
    const size_t length = std::min<size_t>(data[0] % 57, size - 1);
    const QByteArray password = fuzzsupport::bytes(data + 1, length);
    const QByteArray file = fuzzsupport::bytes(data + 1 + length, size - 1 - length);

    QByteArray plain = file;
    try {
        modHEX::DecryptBytes(plain, password);
    } catch (const VbError&) {
        FUZZ_CHECK(plain == file, "a failed decryption changed its input");
    }

    if (!password.isEmpty()) {
        QByteArray trip = file;
        modHEX::EncryptBytes(trip, password);
        modHEX::DecryptBytes(trip, password);
        FUZZ_CHECK(trip == file, file);
    }

    // The file path of a restore, now and then (it writes two files).
    if (data[0] & 0x80) {
        static QTemporaryDir folder;
        const std::filesystem::path source = (folder.path() + QStringLiteral("/in.bf")).toStdString();
        const std::filesystem::path target = (folder.path() + QStringLiteral("/out")).toStdString();
        std::filesystem::remove(target);
        std::ofstream(source, std::ios::binary | std::ios::trunc).write(file.constData(), file.size());
        try {
            modHEX::DecryptFile(source, target, password);
        } catch (const VbError&) {
            FUZZ_CHECK(!std::filesystem::exists(target), "a failed decryption left an output file");
        }
    }
    return 0;
}
