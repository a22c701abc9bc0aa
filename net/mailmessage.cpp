#include "mailmessage.h"

#include "core/errornumbers.h"
#include "core/modErrHandler.h"
#include "net/modUUEncode.h"
#include "net/sendmailtext.h"
#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/formats.h"
#include "platform/sourceread.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>

namespace mailmessage {

namespace {

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 128; });
}

// A header value of UTF-8 bytes as it can be sent: ASCII as it is, other text as encoded
// words; bytes that are no UTF-8 text are refused, naming the field.
QByteArray headerText(const QByteArray& value, const char* field)
{
    if (isAscii(value))
        return value;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(value);
    if (decoder.hasError())
        Raise(errornumbers::kInvalidProcedureCall, "frmMain.Winsock2_Connect",
            QStringLiteral("The mail %1 is not UTF-8 text and cannot be sent").arg(QLatin1String(field)));
    return sendmailtext::EncodeHeaderWord(text, false);
}

} // namespace

QByteArray Header(const MailMessageInput& in)
{
    QByteArray h;
    h += "From: <" + in.from + ">\r\n";
    h += "To: " + in.to + "\r\n";
    h += "Subject: " + headerText(in.subject, "subject") + "\r\n";
    h += "Date: " + sendmailtext::FormatMailDate(in.now, sendmailtext::TimeZoneSuffix(in.now.offsetFromUtc())) + "\r\n";
    h += "X-Mailer: " + headerText(in.product, "product name") + "\r\n";
    h += "Mime-Version: 1.0\r\n";
    // The body is ASCII but for the branding texts and the names of files left out, which are
    // UTF-8.
    h += isAscii(in.product + in.company + in.webSite + LeftOutText(in.leftOut))
        ? "Content-Type: text/plain;charset=us-ascii\r\n"
        : "Content-Type: text/plain;charset=utf-8\r\n";
    h += "\r\n";
    return h;
}

QByteArray Body(const MailMessageInput& in)
{
    QByteArray b;
    if (in.testMail) {
        b += "This is a test mailing by " + in.product + ".\r\n\r\n";
        b += "A test attachment (TestAttachment.txt) should be attached to this email.\r\n\r\n";
    } else {
        b += "This is an automatic mailing of backup files by " + in.product + ".\r\n\r\n";
        b += "Your backup files are attached.\r\n\r\n";
        b += LeftOutText(in.leftOut);
    }
    b += "Message Date and Time: " + Formats::generalDate(Formats::toDateValue(in.now)).toUtf8() + "\r\n";
    b += "\r\nThank you,\r\n\r\n";
    if (in.webSite.count('.') >= 2)
        b += in.product + "\r\n" + in.company + "\r\nhttp://" + in.webSite;
    else
        b += in.product + " by " + in.company + "\r\nhttp://www." + in.webSite;
    b += "\r\n\r\n";
    return b;
}

namespace {

// The most octets a line of the message may hold before its CR LF (998), less one for the
// transparency dot DotStuff may put in front of it.
constexpr qsizetype kLineOctets = 997;

// text as lines of at most kLineOctets, each ended with CR LF: a longer text is broken after
// the last '/' that keeps the line within the limit, else before the UTF-8 character the limit
// falls in. The lines joined again are the text.
QByteArray foldedLines(QByteArray text)
{
    QByteArray lines;
    while (text.size() > kLineOctets) {
        qsizetype cut = text.lastIndexOf('/', kLineOctets - 1) + 1;
        if (cut <= 1) {
            cut = kLineOctets;
            while (cut > 1 && (uchar(text[cut]) & 0xC0) == 0x80) // a UTF-8 continuation byte
                --cut;
        }
        lines += text.left(cut) + "\r\n";
        text.remove(0, cut);
    }
    return lines + text + "\r\n";
}

} // namespace

QByteArray LeftOutText(const LeftOutAttachments& leftOut)
{
    if (leftOut.empty())
        return {};
    QByteArray text = QByteArray::number(qsizetype(leftOut.size())) + " file(s) left out:\r\n";
    for (const auto& [path, reason] : leftOut)
        text += foldedLines(QByteArray(path).replace('\r', "\\r").replace('\n', "\\n") + " (" + reason.toUtf8() + ')');
    return text + "\r\n";
}

QByteArray CreateTestAttachment(const QByteArray& product)
{
    const std::filesystem::path path = platform::baseFolder() / kTestAttachmentName;
    const QString name = QString::fromStdString(path.string());
    if (!std::filesystem::exists(path)) {
        if (platform::writeFileAtomically(path, "This is a test attachment from " + product + "\r\n",
                0666 & ~platform::processUmask()))
            Raise(errornumbers::kPathFileAccessError, "frmMain.CreateTestAttachment",
                QStringLiteral("Path/File access error: %1").arg(name));
    }
    return QFile::encodeName(name);
}

namespace {

// The paths of an attachment list (CR LF separated), its empty parts passed over.
QByteArrayList attachmentPaths(const QByteArray& attachmentList)
{
    QByteArrayList paths;
    for (qsizetype start = 0; start <= attachmentList.size();) {
        qsizetype end = attachmentList.indexOf("\r\n", start);
        if (end < 0)
            end = attachmentList.size();
        if (end > start)
            paths << attachmentList.mid(start, end - start);
        start = end + 2;
    }
    return paths;
}

} // namespace

MessageStream::MessageStream(const MailMessageInput& in, const QByteArray& attachmentList) : m_testMail(in.testMail)
{
    m_files = in.testMail ? QByteArrayList { CreateTestAttachment(in.product) } : attachmentPaths(attachmentList);
    m_listed = m_files.size();
    // Each name is checked and each file opened and its first bytes read once now, so that a
    // refused name ends the attempt before anything is sent, and a file gone or that cannot be
    // read (what is not a regular file included) is passed over and named, in the body too; the
    // files are read (and held open) one at a time as the pieces are taken.
    QByteArrayList readableFiles;
    for (const QByteArray& path : std::as_const(m_files))
        if (readable(path))
            readableFiles << path;
    m_files = readableFiles;
    MailMessageInput told = in;
    if (!m_testMail)
        told.leftOut.insert(told.leftOut.end(), m_leftOut.cbegin(), m_leftOut.cend());
    m_namedInBody = m_leftOut.size();
    m_head = Header(told) + Body(told);
}

bool MessageStream::readable(const QByteArray& path)
{
    const std::unique_ptr<modUUEncode::UUEncoder> encoder = open(path);
    if (!encoder)
        return false;
    QByteArray first;
    try {
        encoder->appendNext(first, 1); // the first line: a file no read gives fails here
    } catch (const VbError& e) {
        if (!leaveOut(path, e))
            throw;
        return false;
    }
    return true;
}

std::unique_ptr<modUUEncode::UUEncoder> MessageStream::open(const QByteArray& path)
{
    try {
        return std::make_unique<modUUEncode::UUEncoder>(path);
    } catch (const VbError& e) {
        if (e.number == errornumbers::kFileNotFound)
            m_gone << path;
        else if (!leaveOut(path, e))
            throw;
        return nullptr;
    }
}

bool MessageStream::leaveOut(const QByteArray& path, const VbError& e)
{
    if (m_testMail || e.number != errornumbers::kPathFileAccessError)
        return false;
    m_leftOut.emplace_back(path, QString::fromLocal8Bit(platform::sourceErrorText(e.systemError)));
    return true;
}

QByteArray MessageStream::next()
{
    if (!m_headSent) {
        m_headSent = true;
        return atEnd() ? m_head + endText() : m_head;
    }
    // An attachment gone or left out since the check is passed over; after the last one the
    // piece is empty.
    while (!atEnd()) {
        const bool first = !m_current;
        if (first && !(m_current = open(m_files[m_next]))) {
            ++m_next;
            continue;
        }
        QByteArray piece;
        try {
            m_current->appendNext(piece, kPieceBytes);
            m_carried += first ? 1 : 0;
        } catch (const VbError& e) {
            // Nothing of an attachment whose first part fails has been sent: only it is left out.
            if (!first || !leaveOut(m_files[m_next], e))
                throw;
            m_current.reset();
            ++m_next;
            continue;
        }
        if (m_current->atEnd()) {
            if (!m_testMail)
                piece += "\r\n";
            if (m_current->reading().state != platform::SourceState::Unchanged && !m_testMail)
                m_changed.emplace_back(m_files[m_next], m_current->reading());
            m_current.reset(); // closes the file
            ++m_next;
        }
        if (atEnd())
            piece += endText();
        return piece;
    }
    return endText();
}

QByteArray MessageStream::endText()
{
    // A mail that carries nothing of what it was given must not arrive; the message is never
    // ended, so the server drops it.
    if (!m_testMail && m_listed > 0 && m_carried == 0)
        Raise(errornumbers::kPathFileAccessError, "frmMain.Winsock2_Connect",
            QString::fromLatin1(kNothingAttachedText));
    // Attachments left out after the body was sent are named after the last one.
    const LeftOutAttachments later(std::next(m_leftOut.cbegin(), qsizetype(m_namedInBody)), m_leftOut.cend());
    m_namedInBody = m_leftOut.size();
    return LeftOutText(later);
}

void DotStuff(QByteArray& message)
{
    qsizetype extra = message.startsWith('.') ? 1 : 0;
    for (qsizetype at = message.indexOf("\n."); at >= 0; at = message.indexOf("\n.", at + 1))
        ++extra;
    if (!extra)
        return;
    // Grow once and move the text backwards, doubling each line-leading dot on the way.
    qsizetype src = message.size();
    message.resize(message.size() + extra);
    char* d = message.data();
    qsizetype dst = message.size();
    while (src > 0) {
        const char c = d[--src];
        d[--dst] = c;
        if (c == '.' && (src == 0 || d[src - 1] == '\n'))
            d[--dst] = '.';
    }
}

} // namespace mailmessage
