#include "mailmessage.h"

#include "core/modErrHandler.h"
#include "core/xfileExists.h"
#include "net/modUUEncode.h"
#include "platform/basefolder.h"
#include "platform/formats.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>

namespace mailmessage {

QByteArray Header(const MailMessageInput& in)
{
    QByteArray h;
    h += "From: <" + in.from + ">\r\n";
    h += "To: " + in.to + "\r\n";
    h += "Subject: " + in.subject + "\r\n";
    h += "X-Mailer: " + in.product + "\r\n";
    h += "Mime-Version: 1.0\r\n";
    h += "Content-Type: text/plain;charset=us-ascii\r\n";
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
    }
    b += "Message Date and Time: " + Formats::generalDate(in.now).toUtf8() + "\r\n";
    b += "\r\nThank you,\r\n\r\n";
    if (in.webSite.count('.') >= 2)
        b += in.product + "\r\n" + in.company + "\r\nhttp://" + in.webSite;
    else
        b += in.product + " by " + in.company + "\r\nhttp://www." + in.webSite;
    b += "\r\n\r\n";
    return b;
}

QByteArray CreateTestAttachment(const QByteArray& product)
{
    const std::filesystem::path path = platform::baseFolder() / kTestAttachmentName;
    const QString name = QString::fromStdString(path.string());
    if (!std::filesystem::exists(path)) {
        QSaveFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write("This is a test attachment from " + product + "\r\n") < 0
            || !file.commit())
            Raise(errornumbers::kPathFileAccessError, "frmMain.CreateTestAttachment", QStringLiteral("Path/File access error: %1").arg(name));
    }
    return QFile::encodeName(name);
}

namespace {

// The parts of an attachment list (CR LF separated) that name existing files.
QByteArrayList existingFiles(const QByteArray& attachmentList)
{
    QByteArrayList files;
    for (qsizetype start = 0; start <= attachmentList.size();) {
        qsizetype end = attachmentList.indexOf("\r\n", start);
        if (end < 0)
            end = attachmentList.size();
        const QByteArray path = attachmentList.mid(start, end - start);
        start = end + 2;
        if (xfileExists::FileExists(path))
            files << path;
    }
    return files;
}

// Room kept after the message for the end marker and line-leading dots, so that neither
// makes the (possibly very large) text move to a new block.
constexpr qsizetype kTailRoom = 256;

} // namespace

bool Compose(const MailMessageInput& in, const QByteArray& attachmentList, QByteArray& message,
    const std::function<bool()>& cancelled)
{
    const auto stop = [&] {
        if (!cancelled || !cancelled())
            return false;
        message.clear();
        return true;
    };
    const QByteArray text = Header(in) + Body(in);
    const QByteArrayList files = in.testMail ? QByteArrayList { CreateTestAttachment(in.product) } : existingFiles(attachmentList);
    qsizetype total = text.size() + kTailRoom;
    for (const QByteArray& path : files)
        total += modUUEncode::EncodedSize(QFileInfo(QFile::decodeName(path)).size(), path.size()) + 2;
    message = QByteArray();
    message.reserve(total); // one block for the whole message: a 50 MiB archive is never copied
    message += text;
    for (const QByteArray& path : files) {
        if (!modUUEncode::AppendUUEncodedFile(path, message, cancelled))
            return !stop();
        if (!in.testMail)
            message += "\r\n";
        if (stop())
            return false;
    }
    return true;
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
