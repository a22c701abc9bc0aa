#include "modGeneral.h"

#include "globals.h"
#include "modErrHandler.h"
#include "platform/basefolder.h"
#include "platform/formats.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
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

// How long the first line of a batch waits for the lines that follow it, so that they go to
// the log in one write; far below the 100 ms of lines a killed program may lose.
constexpr std::chrono::milliseconds kGather(5);

[[noreturn]] void raiseLogError(int error)
{
    Raise(errornumbers::kPathFileAccessError, QStringLiteral("modGeneral.LogEvent"),
        QString::fromLocal8Bit(std::strerror(error)));
}

// Opens status.log in the base folder of this moment for appending; -1 with errno set when
// it cannot.
int openLog()
{
    std::filesystem::path path;
    try {
        path = platform::baseFolder() / "status.log";
    } catch (const std::filesystem::filesystem_error& e) {
        errno = e.code().value();
        return -1;
    }
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Appends the bytes in one write; 0, or the errno of the failure.
int appendTo(int fd, const QByteArray& bytes)
{
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    if (written == bytes.size())
        return 0;
    return written < 0 ? errno : ENOSPC;
}

// The lines logged while a KeptLog lives. They wait in a batch that a thread of its own
// writes kGather after its first line came, in one write, so that a line reaches the file
// within a few milliseconds of being logged even while the program's thread is busy
// elsewhere. Before each write the log is opened again when it was removed or replaced
// since. Ending the batches (the last KeptLog, or the program's exit) writes out what waits.
class Batches
{
public:
    ~Batches() { stop(); }

    void start()
    {
        m_stopping = false;
        m_thread = std::thread([this] { run(); });
    }

    // Queues the line behind the ones waiting; the errno of a batch that failed since, or 0.
    int add(const QByteArray& line)
    {
        const std::lock_guard lock(m_mutex);
        const bool wake = m_pending.isEmpty();
        m_pending += line;
        if (wake)
            m_ready.notify_one();
        return std::exchange(m_error, 0);
    }

    // Writes out what waits, ends the thread and closes the log; the errno of a batch that
    // failed since the last add, or 0.
    int stop()
    {
        if (!m_thread.joinable())
            return 0;
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_one();
        m_thread.join();
        return std::exchange(m_error, 0);
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_ready.wait(lock, [this] { return m_stopping || !m_pending.isEmpty(); });
            if (m_pending.isEmpty())
                break;
            m_ready.wait_for(lock, kGather, [this] { return m_stopping; });
            const QByteArray batch = std::exchange(m_pending, QByteArray());
            lock.unlock();
            const int error = write(batch);
            lock.lock();
            if (error != 0)
                m_error = error;
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Appends the batch to the log, opening it first when it is not open or was removed or
    // replaced since; 0, or the errno of the failure (the batch is lost).
    int write(const QByteArray& batch)
    {
        if (m_fd >= 0) {
            struct stat st {};
            if (::fstat(m_fd, &st) != 0 || st.st_nlink == 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
        if (m_fd < 0 && (m_fd = openLog()) < 0)
            return errno;
        return appendTo(m_fd, batch);
    }

    std::mutex m_mutex; // guards the members below up to m_thread
    std::condition_variable m_ready;
    QByteArray m_pending; // lines not yet written, in the order they were logged
    int m_error = 0;      // errno of a batch that failed, until the next add or stop reports it
    bool m_stopping = false;
    std::thread m_thread;
    int m_fd = -1; // the open log; used by the thread only
};

struct Kept {
    int holders = 0; // the living KeptLog objects
    Batches batches; // at the program's exit, writes out what waits
} kept;

// Appends the line to the log in one write, opening and closing it around the write.
void appendLine(const QByteArray& line)
{
    const int fd = openLog();
    if (fd < 0)
        raiseLogError(errno);
    const int error = appendTo(fd, line);
    ::close(fd);
    if (error != 0)
        raiseLogError(error);
}

} // namespace

KeptLog::KeptLog()
{
    if (kept.holders++ == 0)
        kept.batches.start();
}

KeptLog::~KeptLog()
{
    if (--kept.holders > 0)
        return;
    if (const int error = kept.batches.stop(); error != 0)
        modErrHandler::Guard("modGeneral.LogEvent()", {}, [&] { raiseLogError(error); });
}

void LogEvent(const QByteArray& strData)
{
    modErrHandler::Guard("modGeneral.LogEvent(strData)", { strData }, [&] {
        if (!LoggingEnabled)
            return;
        const double now = Formats::stampNow();
        const QByteArray line = (Formats::shortDate(now) + u' ' + Formats::longTime(now) + u' ').toLatin1()
            + RemoveChars(strData) + "\r\n";
        if (kept.holders == 0)
            appendLine(line);
        else if (const int error = kept.batches.add(line); error != 0)
            raiseLogError(error); // an earlier batch's failure; this line waits in the next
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
