#include "modGeneral.h"

#include "globals.h"
#include "modErrHandler.h"
#include "platform/basefolder.h"
#include "platform/formats.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modGeneral {

QByteArray RemoveChars(const QByteArray& strText)
{
    QByteArray result;
    modErrHandler::Guard("modGeneral.RemoveChars(strText)", { strText }, [&] {
        QByteArray text = strText;
        text.replace('\0', QByteArray()); // every NUL
        result = text.replace("\r\n", " ");
    });
    return result;
}

namespace {

// The log kept open by the living KeptLog objects: its descriptor, -1 while closed.
struct Kept {
    int holders = 0;
    int fd = -1;

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
} kept;

[[noreturn]] void raiseLogError(int error)
{
    Raise(errornumbers::kPathFileAccessError, QStringLiteral("modGeneral.LogEvent"),
        QString::fromLocal8Bit(std::strerror(error)));
}

// Appends the line in one write to the end of the log, opening it unless it is kept open.
void appendLine(const QByteArray& line)
{
    if (kept.fd >= 0) {
        struct stat st {};
        if (::fstat(kept.fd, &st) != 0 || st.st_nlink == 0) // removed or replaced since
            kept.close();
    }
    int fd = kept.fd;
    if (fd < 0) {
        const std::filesystem::path path = platform::baseFolder() / "status.log";
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            raiseLogError(errno);
    }
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    const int error = errno;
    if (kept.holders > 0)
        kept.fd = fd;
    else
        ::close(fd);
    if (written != line.size())
        raiseLogError(written < 0 ? error : ENOSPC);
}

} // namespace

KeptLog::KeptLog()
{
    ++kept.holders;
}

KeptLog::~KeptLog()
{
    if (--kept.holders == 0)
        kept.close();
}

void LogEvent(const QByteArray& strData)
{
    modErrHandler::Guard("modGeneral.LogEvent(strData)", { strData }, [&] {
        if (!LoggingEnabled)
            return;
        const double now = Formats::now();
        appendLine((Formats::shortDate(now) + u' ' + Formats::longTime(now) + u' ').toLatin1() + RemoveChars(strData)
            + "\r\n");
    });
}

void LogEvent(const QString& strData)
{
    LogEvent(strData.toUtf8());
}

void LogEvent(const char* strData)
{
    LogEvent(QByteArray(strData));
}

} // namespace modGeneral
