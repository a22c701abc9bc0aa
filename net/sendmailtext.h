#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// The text work of the mail message class (clsSendMail): the encoders (Base64 lines,
// encoded header words, content types), the address and domain syntax checks, and the
// pieces of the composed message (body preparation, inline pictures, date, boundary, byte
// estimate). Pure functions: no socket, no settings, no clock of their own. Texts become
// bytes as ISO-8859-1; text outside it is sent as UTF-8 where it can be declared (encoded
// header words, the body's charset) and refused by the class everywhere else.
namespace sendmailtext {

// ---- encoders ----------------------------------------------------------------------

// Base64 (RFC 2045) in lines of 76 characters, every line, the last included, ending with
// CR LF; empty for empty input.
QByteArray EncodeBase64Bytes(const QByteArray& bytes);
// The same of a text's bytes.
QByteArray EncodeBase64String(const QString& text);
// The bytes of a Base64 text as a text; the empty text when it holds anything but the
// alphabet and final "=" padding (a blank, a line break).
QString DecodeBase64String(const QString& encoded);
// A header value: with a character above 126, encoded words joined by CR LF and a TAB:
// "=?ISO-8859-1?B?...?=" of 42 characters each when every character is in ISO-8859-1, else
// "=?UTF-8?B?...?=" of whole characters, at most 45 bytes each; otherwise the text, between
// double quotes when quote is true.
QByteArray EncodeHeaderWord(const QString& text, bool quote);
// True when every character of text is in ISO-8859-1.
bool IsLatin1(const QString& text);
// The content type of a file name by its extension; strDefault without a "." or for an
// unknown extension.
QString GetContentType(const QString& strFile, const QString& strDefault = QStringLiteral("application/octet-stream"));

// ---- checks ------------------------------------------------------------------------

// Exactly one "@" and a valid domain after it (the part before it is not examined).
bool IsValidEmailAddress(const QString& address);
// A dotted quad, or at least two labels of which the last is a known top-level code
// (trimmed, any case).
bool IsValidDomain(const QString& domain);
// Four numeric parts separated by ".", the first at most 239, the others at most 255.
bool IsDottedQuad(const QString& text);
// A dotted quad as a 32-bit number in network byte order (its bytes in memory, lowest
// first, are the four parts in order); 0 for anything but four parts.
uint32_t IPToLong(const QString& address);
// The entries trimmed of blanks, without CR LF pairs and TABs.
QStringList CleanList(const QStringList& entries);
// "\" becomes "/", "http://" in front unless present anywhere (any case), "/" at the end.
QString NormalizeContentBase(const QString& value);
// True when the text holds CR, LF or NUL (refused in header values and addresses).
bool HasLineBreakOrNul(const QString& text);

// ---- composition -------------------------------------------------------------------

// The body as it is sent: every line break (CR LF, CR or LF) becomes CR LF, a line that
// begins with "." gets one more ".", and a line longer than 998 characters is cut after
// its last blank at or before character 998 (after character 998 when it has none).
QString PrepareBody(const QString& text);

// Points the references of an HTML body to the attached files at their parts: inside a
// tag, the value that ends in an attachment's name (a path before the name dropped)
// becomes "cid:" and the name; those attachments' flags in embedded are set. Returns
// whether any reference was rewritten. Names are found without regard to case.
bool EmbedHtmlFiles(QString& body, const QStringList& names, QList<bool>& embedded);

// "+hhmm" / "-hhmm" of an offset from UTC in seconds.
QByteArray TimeZoneSuffix(int offsetSeconds);
// "Sun, 13 Dec 2026 18:05:09 +0100" of a local time and its time-zone suffix.
QByteArray FormatMailDate(const QDateTime& local, const QByteArray& suffix);
// The MIME boundary made at a local time: "----_=_NextPart_000_", the day number since
// 30 December 1899 and the fraction of the day times 10^8, each as eight hex digits.
QByteArray Boundary(const QDateTime& local);
// The left part of a message identifier: the UTC time as yyyyMMddhhmmsszzz, ".", then 20
// characters of A-Z, a-z and 0-8 from random values (each taken modulo 61).
QByteArray MessageIdLocalPart(const QDateTime& utc, const QList<uint32_t>& random);

// What the byte estimate of a send is made from.
struct EstimateInput {
    QString sender, senderName, subject, body, replyTo, contentBase, user, password;
    QStringList to, toNames, cc, ccNames, bcc;
    bool useAuthentication = false;
    bool mime = true;
    bool asHtml = false;
    bool receipt = false;
    qint64 attachmentBytes = 0;
    qint64 attachmentNameLength = 0;
    qint64 attachmentCount = 0;
};
// The estimated bytes of the whole dialogue, behind the progress percentage (64-bit: no
// attachment size overflows it).
qint64 EstimateTotalBytes(const EstimateInput& in);

} // namespace sendmailtext
