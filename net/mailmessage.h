#pragma once

#include <QByteArray>
#include <QList>
#include <functional>

// Composition of the mail that the SMTP dialogue hands to the server after DATA: the
// header lines, a fixed plain-text body and the attachments as UU blocks at the end of the
// body. Two kinds: the backup mail (the archives of a destination) and the test mail (the
// small test file). Pure text work, apart from reading the attachments and creating the
// test file; every text is bytes, every line ends with CR LF.
namespace mailmessage {

// The values a message is made from.
struct MailMessageInput {
    bool testMail = false;
    QByteArray from;     // MailFrom
    QByteArray to;       // MailTo
    QByteArray subject;  // Subject of the current destination (may be empty)
    QByteArray product;  // branding: product name P
    QByteArray company;  // branding: company name C
    QByteArray webSite;  // branding: web site W
    double now = 0;      // the present date-time value
};

// Name of the test attachment in the base folder; it is created and read under this name.
inline constexpr char kTestAttachmentName[] = "testattachment.txt";

// The header block H, its closing empty line included.
QByteArray Header(const MailMessageInput& in);

// The body B up to (not including) the attachment text.
QByteArray Body(const MailMessageInput& in);

// Creates "testattachment.txt" in the base folder when missing ("This is a test
// attachment from " P CR LF) and returns its path; an existing file is left unchanged.
// Throws VbError when it cannot be written.
QByteArray CreateTestAttachment(const QByteArray& product);

// The whole message M = H + B + A. A test mail carries the UU block of the test file;
// a backup mail carries, for each path of attachmentList (CR LF separated) naming an
// existing file, its UU block followed by CR LF; other parts are passed over. Returns
// false (and an empty message) as soon as cancelled() is true after an attachment.
// Reading failures and refused names throw VbError.
bool Compose(const MailMessageInput& in, const QByteArray& attachmentList, QByteArray& message,
    const std::function<bool()>& cancelled = {});

// SMTP transparency, in place: every line that begins with "." gets one more "." in
// front. Grows the text only when such a line exists.
void DotStuff(QByteArray& message);

} // namespace mailmessage
