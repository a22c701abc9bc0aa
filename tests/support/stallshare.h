#pragma once

#include "support/diskimage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSemaphore>
#include <QString>
#include <atomic>
#include <thread>
#include <unistd.h>

// A folder served read-write through the tests' FUSE share (peers/stallshare_fs.py) that stops
// answering as a NAS switched off does: every call on it from the call numbered from (counted
// from 1 as they arrive; 0: none) or from stallNow() on waits in the kernel until answerAgain()
// or end(). Needs root and python3-fusepy; error() says why not.
class StallShare
{
public:
    // Whether the kernel keeps what the share told of names and attributes for a second (as it
    // does for a FUSE file system by default), or asks the share at every look-up and status.
    enum class Caching { Kernel, None };

    StallShare(const QByteArray& real, const QByteArray& served, int from = 0, bool trace = false,
        Caching caching = Caching::Kernel)
        : m_served(served), m_control(served + ".control")
    {
        QFile::remove(QFile::decodeName(m_control));
        if ((m_error = rootNeededFor("mounting a FUSE file system")).isEmpty())
            start(real, from, trace, caching);
    }
    ~StallShare() { end(); }
    StallShare(const StallShare&) = delete;
    StallShare& operator=(const StallShare&) = delete;

    QString error() const { return m_error; }

    // Every call from now on waits, until answerAgain().
    void stallNow() { tell("stall"); }
    // The calls waiting go on, and the share answers again.
    void answerAgain() { tell("answer"); }
    // The calls waiting go on, and every call is answered after ms, until stallNow() or answerAgain().
    void answerAfter(int ms) { tell("slow " + QByteArray::number(ms)); }

    // Waits up to ms (between two lines of the script) for the first call that stalls; true when
    // one began. stalled() then names it ("<number> <call> <path>").
    bool waitForStall(int ms)
    {
        while (m_stalled.isEmpty() && readLine(ms)) {}
        return !m_stalled.isEmpty();
    }
    QByteArray stalled() const { return m_stalled; }

    // With trace: the calls that arrived so far, as "<number> <call> <path>", waiting up to ms
    // for the next line while one comes.
    QList<QByteArray> calls(int ms = 200)
    {
        while (readLine(ms)) {}
        return m_calls;
    }

    // Ends the file system: the calls it held fail, and the folder is unmounted.
    void end()
    {
        if (m_fs.state() == QProcess::NotRunning)
            return;
        answerAgain();
        m_fs.kill();
        m_fs.waitForFinished();
        QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), QFile::decodeName(m_served) });
        QFile::remove(QFile::decodeName(m_control));
    }

private:
    void start(const QByteArray& real, int from, bool trace, Caching caching)
    {
        QDir().mkpath(QFile::decodeName(m_served));
        QStringList arguments { QStringLiteral(TARVEX_PEERS_DIR "/stallshare_fs.py"), QFile::decodeName(real),
            QFile::decodeName(m_served), QFile::decodeName(m_control), QStringLiteral("--from"),
            QString::number(from) };
        if (trace)
            arguments << QStringLiteral("--trace");
        if (caching == Caching::None)
            arguments << QStringLiteral("--uncached");
        m_fs.start(QStringLiteral("/usr/bin/python3"), arguments);
        while (m_fs.waitForReadyRead(15000) && !m_fs.canReadLine()) {}
        if (!m_fs.canReadLine() || m_fs.readLine().trimmed() != "READY")
            m_error = QStringLiteral("no FUSE file system: ") + QString::fromLocal8Bit(m_fs.readAllStandardError());
    }

    void tell(const QByteArray& word)
    {
        QSaveFile control(QFile::decodeName(m_control));
        if (control.open(QIODevice::WriteOnly) && control.write(word) == word.size())
            control.commit();
    }

    bool readLine(int ms)
    {
        if (!m_fs.canReadLine() && !m_fs.waitForReadyRead(ms) && !m_fs.canReadLine())
            return false;
        if (!m_fs.canReadLine())
            return true; // part of a line: wait for the rest
        const QByteArray line = m_fs.readLine().trimmed();
        if (line.startsWith("STALLED "))
            m_stalled = line.mid(8);
        else if (line.startsWith("CALL "))
            m_calls << line.mid(5);
        return true;
    }

    QByteArray m_served;
    QByteArray m_control; // beside the mount point, outside the share
    QString m_error;
    QProcess m_fs;
    QList<QByteArray> m_calls;
    QByteArray m_stalled;
};

// For a wait on a silent share that its time limit should end: once ms pass before letGo() is
// asked, the share answers again so that the test goes on, and where() tells what the thread
// that made this was in at that moment (its system call and kernel wait channel).
class ShareWatchdog
{
public:
    ShareWatchdog(StallShare& share, int ms)
        : m_share(share), m_task("/proc/self/task/" + QByteArray::number(::gettid()))
    {
        m_thread = std::thread([this, ms] {
            if (m_done.tryAcquire(1, ms))
                return;
            m_was = procText("syscall").trimmed() + " in " + procText("wchan");
            m_fired = true;
            m_share.answerAgain();
        });
    }
    ~ShareWatchdog() { letGo(); }
    ShareWatchdog(const ShareWatchdog&) = delete;
    ShareWatchdog& operator=(const ShareWatchdog&) = delete;

    // Whether the share had to be let answer; the watchdog is done with from here on.
    bool letGo()
    {
        if (m_thread.joinable()) {
            m_done.release();
            m_thread.join();
        }
        return m_fired;
    }
    // Where the thread waited when the share was let answer, and the call the share held.
    QString where()
    {
        m_share.waitForStall(1000);
        return QStringLiteral("the waiting thread: %1; the share held: %2")
            .arg(QString::fromLatin1(m_was), QString::fromLatin1(m_share.stalled()));
    }

private:
    QByteArray procText(const char* name) const
    {
        QFile file(QFile::decodeName(m_task + '/' + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    StallShare& m_share;
    const QByteArray m_task;
    QSemaphore m_done;
    std::atomic<bool> m_fired = false;
    QByteArray m_was;
    std::thread m_thread;
};
