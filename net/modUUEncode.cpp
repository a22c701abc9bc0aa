#include "modUUEncode.h"

#include "core/modErrHandler.h"
#include "core/views.h"
#include "core/xfileExists.h"
#include "net/modMail.h"
#include "platform/eventpump.h"

#include <QFile>

#include <cerrno>
#include <filesystem>

namespace modUUEncode {

namespace {

constexpr qsizetype kPiece = 45; // bytes per data line
const char* const kSource = "modUUEncode.UUEncodeFile";

// A six-bit value as its character: 0 becomes "`" rather than a blank.
inline char uuChar(unsigned v)
{
    return v ? char(v + 32) : '`';
}

// Writes the data line of one piece of 1 to 45 bytes, CR LF included, at to; returns the
// position after it.
char* encodeLine(const unsigned char* piece, qsizetype k, char* to)
{
    *to++ = char(k + 32);
    for (qsizetype i = 0; i < k; i += 3) {
        // The last piece is padded with blanks to whole groups of three.
        const unsigned b1 = piece[i];
        const unsigned b2 = i + 1 < k ? piece[i + 1] : 0x20;
        const unsigned b3 = i + 2 < k ? piece[i + 2] : 0x20;
        *to++ = uuChar(b1 >> 2);
        *to++ = uuChar(((b1 & 3) << 4) | (b2 >> 4));
        *to++ = uuChar(((b2 & 15) << 2) | (b3 >> 6));
        *to++ = uuChar(b3 & 63);
    }
    *to++ = '\r';
    *to++ = '\n';
    return to;
}

[[noreturn]] void raiseAccessError(const QByteArray& path, int error)
{
    // Named with the system's reason, as a run names a source it could not read.
    Raise(errornumbers::kPathFileAccessError, kSource,
        QStringLiteral("The attachment %1 could not be read (%2)")
            .arg(QFile::decodeName(path), QString::fromLocal8Bit(platform::sourceErrorText(error))),
        error);
}

// The bytes the data lines of n bytes take.
qsizetype linesSize(qsizetype n)
{
    const qsizetype rest = n % kPiece;
    return n / kPiece * (1 + 60 + 2) + (rest ? 1 + 4 * ((rest + 2) / 3) + 2 : 0);
}

} // namespace

qsizetype EncodedSize(qsizetype n, qsizetype nameLength)
{
    return 10 + nameLength + 2 + linesSize(n) + 3 + 5; // begin line, data lines, "`" and "end"
}

UUEncoder::UUEncoder(const QByteArray& path)
    : m_path(path), m_name(xfileExists::GetFileName(path)), m_file(path.toStdString()),
      m_reader(m_file.fd(), m_file.path())
{
    if (m_name.isEmpty() || m_name.contains('\r') || m_name.contains('\n') || m_name.contains('\0'))
        Raise(errornumbers::kBadFileName, kSource,
            QStringLiteral("Bad file name or number: the attachment \"%1\" has a name that cannot be mailed")
                .arg(QString::fromUtf8(
                    QByteArray(path).replace('\r', "\\r").replace('\n', "\\n").replace('\0', "\\0"))));
    if (m_file.error() == ENOENT)
        Raise(errornumbers::kFileNotFound, kSource, QStringLiteral("File not found: %1").arg(QFile::decodeName(path)));
    if (!m_file.isOpen())
        raiseAccessError(path, m_file.error());
    try {
        m_reader.begin();
    } catch (const std::filesystem::filesystem_error& e) {
        raiseAccessError(path, e.code().value());
    }
    m_size = qint64(m_reader.size());
}

void UUEncoder::appendNext(QByteArray& out, qsizetype maxBytes)
{
    if (m_ended)
        return;
    if (!m_begun) {
        out.append("begin 664 ").append(m_name).append("\r\n");
        m_begun = true;
    }
    try {
        // Whole pieces of 45 bytes, so that lines never split between parts.
        const qsizetype want = qsizetype(
            std::min<qint64>(std::max<qsizetype>(maxBytes / kPiece, 1) * kPiece, m_size - m_done));
        if (want > 0) {
            m_buffer.resize(want);
            const qsizetype got = qsizetype(m_reader.read(m_buffer.data(), size_t(want)));
            if (got < want) // the file ended before the size it had: it changed; what it held is encoded
                m_size = m_done + got;
            const auto* bytes = reinterpret_cast<const unsigned char*>(m_buffer.constData());
            const qsizetype at = out.size();
            out.resize(at + linesSize(got));
            char* to = out.data() + at;
            for (qsizetype from = 0; from < got; from += kPiece)
                to = encodeLine(bytes + from, std::min(kPiece, got - from), to);
            m_done += got;
        }
        if (m_done == m_size) {
            m_reading = { m_reader.end(), m_reader.size() };
            out.append("`\r\nend\r\n");
            m_ended = true;
            m_buffer = QByteArray();
        }
    } catch (const std::filesystem::filesystem_error& e) {
        raiseAccessError(m_path, e.code().value());
    }
}

bool AppendUUEncodedFile(const QByteArray& path, QByteArray& out, const std::function<bool()>& cancelled)
{
    UUEncoder encoder(path);
    out.reserve(out.size() + EncodedSize(encoder.fileSize(), encoder.nameLength()));
    while (!encoder.atEnd()) {
        encoder.appendNext(out);
        platform::KeepResponsive();
        if (cancelled && cancelled())
            return false;
    }
    return true;
}

QByteArray UUEncodeFile(const QByteArray& strFile)
{
    if (RunView* run = views::runWindow(); !modMail::TestMailPending && run)
        run->setStatus(QStringLiteral("Encoding Attachments... please wait"));
    platform::DoEvents();
    QByteArray block;
    AppendUUEncodedFile(strFile, block);
    return block;
}

} // namespace modUUEncode
