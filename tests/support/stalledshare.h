#pragma once

#include "support/diskimage.h"

#include <QDir>
#include <QProcess>
#include <QString>

// A folder served through the FUSE file system of the tests (peers/shortreads_fs.py): a share
// whose files named with "stall" never answer a read, and whose entries named with "mute" never
// answer a look-up (stat), as a share or a FUSE disk that stopped answering. The kernel keeps
// such a call until it is answered; ending the file system (end()) fails every call it held and
// unmounts it. Needs root and python3-fusepy; error() says why not.
class StalledShare
{
public:
    StalledShare(const QByteArray& real, const QByteArray& served) : m_served(served)
    {
        if ((m_error = rootNeededFor("mounting a FUSE file system")).isEmpty())
            start(real);
    }
    ~StalledShare() { end(); }
    StalledShare(const StalledShare&) = delete;
    StalledShare& operator=(const StalledShare&) = delete;

    QString error() const { return m_error; }

    // Waits up to ms (between two lines of the script) for a read or look-up that stalls; true when
    // one began.
    bool waitForStall(int ms)
    {
        for (;;) {
            while (!m_fs.canReadLine() && m_fs.waitForReadyRead(ms)) {}
            if (!m_fs.canReadLine())
                return false;
            if (m_fs.readLine().startsWith("STALLED "))
                return true;
        }
    }

    // Kills the file system ms from now, from a process of its own, unless end() comes first: a
    // test whose own thread the share holds gets its call back then, and fails rather than hangs.
    void endAfter(int ms)
    {
        m_deadline.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("sleep %1; kill -9 %2").arg(ms / 1000.0).arg(m_fs.processId()) });
        m_deadline.waitForStarted();
    }

    // Kills the file system: the reads it held fail, and the folder is unmounted.
    void end()
    {
        if (m_deadline.state() != QProcess::NotRunning) {
            m_deadline.kill();
            m_deadline.waitForFinished();
        }
        if (m_fs.state() == QProcess::NotRunning)
            return;
        m_fs.kill();
        m_fs.waitForFinished();
        QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), QFile::decodeName(m_served) });
    }

private:
    void start(const QByteArray& real)
    {
        QDir().mkpath(QFile::decodeName(m_served));
        m_fs.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TARVEX_PEERS_DIR "/shortreads_fs.py"), QFile::decodeName(real),
                QFile::decodeName(m_served), QStringLiteral("65536") });
        while (m_fs.waitForReadyRead(15000) && !m_fs.canReadLine()) {}
        if (!m_fs.canReadLine() || m_fs.readLine().trimmed() != "READY")
            m_error = QStringLiteral("no FUSE file system: ") + QString::fromLocal8Bit(m_fs.readAllStandardError());
    }

    QByteArray m_served;
    QString m_error;
    QProcess m_fs;
    QProcess m_deadline; // endAfter()'s
};
