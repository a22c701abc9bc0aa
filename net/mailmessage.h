#pragma once

#include "net/modUUEncode.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class VbError;

// Composition of the mail that the SMTP dialogue hands to the server after DATA: the
// header lines, a fixed plain-text body and the attachments as UU blocks at the end of the
// body. Two kinds: the backup mail (the archives of a destination) and the test mail (the
// small test file). Pure text work, apart from reading the attachments and creating the
// test file; every text is bytes, every line ends with CR LF.
namespace mailmessage {

// Attachments left out of the message because they could not be read, each with the reason
// ("not a regular file", "Permission denied", ...).
using LeftOutAttachments = std::vector<std::pair<QByteArray, QString>>;

// The values a message is made from.
struct MailMessageInput {
    bool testMail = false;
    QByteArray from;    // MailFrom
    QByteArray to;      // MailTo
    QByteArray subject; // Subject of the current destination (may be empty)
    QByteArray product; // branding: product name P
    QByteArray company; // branding: company name C
    QByteArray webSite; // branding: web site W
    QDateTime now;      // the present local date and time: the Date header and the body's line
    // The files a backup mail was meant to carry that were left out before it was made, each
    // with why: its body names them.
    LeftOutAttachments leftOut;
};

// Attachments that changed while they were read, each with how its reading ended (Grew or
// Changed).
using ChangedAttachments = std::vector<std::pair<QByteArray, platform::ReadingEnd>>;

// Why a backup mail is not sent: none of the files it was meant to carry can be attached.
inline constexpr char kNothingAttachedText[] = "No mail was sent: none of its files could be attached";

// Name of the test attachment in the base folder; it is created and read under this name.
inline constexpr char kTestAttachmentName[] = "testattachment.txt";

// The header block H, its closing empty line included, with the Date line every mail needs
// ("Thu, 5 Mar 2026 14:07:09 +0100": now, with its offset from UTC). A subject or product
// name outside ASCII goes out as UTF-8 encoded words, and the body's charset is UTF-8 when
// the branding texts are not ASCII; a subject that is not UTF-8 text throws VbError naming it.
QByteArray Header(const MailMessageInput& in);

// The body B up to (not including) the attachment text. A backup mail that lacks files names
// them after the line that says the files are attached (LeftOutText).
QByteArray Body(const MailMessageInput& in);

// "N file(s) left out:" CR LF, a line "<path> (<reason>)" for each file (line breaks in a name
// written "\n" and "\r"), then an empty line; "" for none. A line that would pass the 998
// octets a mail line may hold is folded onto the next lines (after a '/' where one fits):
// those lines joined are the line whole.
QByteArray LeftOutText(const LeftOutAttachments& leftOut);

// Creates "testattachment.txt" in the base folder when missing ("This is a test
// attachment from " P CR LF) and returns its path; an existing file is left unchanged.
// Throws VbError when it cannot be written.
QByteArray CreateTestAttachment(const QByteArray& product);

// The whole message M = H + B + A, piece by piece, so that the mail path sends it while it
// is made and holds one piece at a time whatever the attachments' size. A test mail carries
// the UU block of the test file; a backup mail carries, for each path of attachmentList
// (CR LF separated) naming an existing file, its UU block followed by CR LF; other parts
// are passed over, and gone() names those that name no file, or whose file is gone before it
// is read. The attachments are opened (and their names checked) when the stream is made, and
// read as the pieces are taken, each through its own platform::SourceReader: a file that
// changes while it is read goes into the message as it was read, and changed() names it.
// A backup mail's attachment that cannot be opened, or whose first bytes cannot be read when
// the stream is made, is left out and named in the body with in.leftOut; one whose first part
// fails later is left out before any of it is sent and named after the last attachment.
// leftOut() names each with the reason; the message carries the others. A backup mail that
// would carry none of the attachments listed carriesNothing(), and its end throws VbError
// (kNothingAttachedText) instead of ending the message. Every piece is whole lines (it ends
// with CR LF). Refused names, the test mail's file that cannot be read and a failed read of
// an attachment partly sent throw VbError, from the constructor or from next().
class MessageStream
{
public:
    static constexpr qsizetype kPieceBytes = 4 * modUUEncode::UUEncoder::kPartBytes; // file bytes per piece

    MessageStream(const MailMessageInput& in, const QByteArray& attachmentList);

    bool atEnd() const { return m_headSent && m_next == m_files.size(); }
    // A backup mail that was given attachments and has none it can carry.
    bool carriesNothing() const { return !m_testMail && m_listed > 0 && m_files.isEmpty(); }
    QByteArray next(); // empty at the end
    // The backup mail's attachments read whole so far that changed while they were read.
    const ChangedAttachments& changed() const { return m_changed; }
    // The attachments passed over so far because no file was there (any more).
    const QByteArrayList& gone() const { return m_gone; }
    // The attachments left out so far because they could not be read, with the reason.
    const LeftOutAttachments& leftOut() const { return m_leftOut; }

private:
    // The encoder of the attachment at path; none when it is gone or left out (named so).
    std::unique_ptr<modUUEncode::UUEncoder> open(const QByteArray& path);
    // Whether the attachment at path opens and its first bytes can be read; else it is
    // gone or left out (named so).
    bool readable(const QByteArray& path);
    // What ends the message: the names of the attachments left out while it was sent. Throws
    // when a backup mail carried none of its attachments.
    QByteArray endText();
    // Whether the failure e of the attachment at path leaves only it out (named so).
    bool leaveOut(const QByteArray& path, const VbError& e);

    QByteArray m_head; // H + B
    bool m_headSent = false;
    bool m_testMail = false;
    QByteArrayList m_files;                            // the attachments' paths
    qsizetype m_listed = 0;                            // the attachments the message was given
    qsizetype m_carried = 0;                           // the attachments begun so far
    size_t m_namedInBody = 0;                          // of m_leftOut, those the body names
    qsizetype m_next = 0;                              // the attachment the next piece comes from
    std::unique_ptr<modUUEncode::UUEncoder> m_current; // its encoder, once begun
    ChangedAttachments m_changed;
    QByteArrayList m_gone;
    LeftOutAttachments m_leftOut;
};

// SMTP transparency, in place: every line that begins with "." gets one more "." in
// front. Grows the text only when such a line exists. The text's start counts as the start
// of a line, so a message sent in pieces of whole lines is stuffed piece by piece.
void DotStuff(QByteArray& message);

} // namespace mailmessage
