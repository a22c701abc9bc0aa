#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <vector>

// Helpers shared by the test programs.
namespace testsupport {

// Points TARVEX_HOME at a fresh temporary folder for the life of the object, so that
// the base folder, data/ and the settings files of a test never touch the user's.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    std::filesystem::path path() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// A test peer: a Python script from tests/peers run with Debian's python3. The script
// prints "PORT <n>" on its first line once it listens; start() waits for it.
class Peer
{
public:
    Peer(const QString& script, const QStringList& args = {});
    ~Peer();
    // Starts the peer; false (with the peer's output in errorText) when it did not start.
    bool start(int timeoutMs = 15000);
    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }
    QProcess& process() { return m_process; }

private:
    QString m_script;
    QStringList m_args;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// Puts the program's shared state back as a fresh process has it, so that a failing test
// cannot leak state into the next: every value of core/globals.h (flags, records, texts),
// the current error (Err), the message-box service (attended, no default title, no logger,
// no script; its backend stays), the clock (the system's again), the registered views and
// the mail window and the windows' loader. Every test program calls it first in its init().
void ResetGlobals();

// The program's log (status.log in the base folder); empty while there is none.
QByteArray logText();

// Runs a program to its end and returns its exit code; output goes to *out when given.
int run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 120000);

// The flush and rename calls a program makes (strace, children followed, file descriptors
// named by their paths), one {call name, whole line} each, in order; the program's exit code
// in *exitCode. Its leak check at the end is off: it cannot run in a traced process.
struct TracedCall {
    QByteArray name;
    QByteArray line;
};
std::vector<TracedCall> traceFlushesAndRenames(const QString& program, const QStringList& args, int* exitCode);

// The system calls a program makes in all (strace, children followed), but those of its
// memory allocator (mmap, brk and the like, which a sanitizer's allocator makes many of); its
// exit code in *exitCode, -1 for the count when strace gave none. Its leak check is off.
long countCalls(const QString& program, const QStringList& args, int* exitCode);

// ASAN_OPTIONS for a child whose leak check cannot run at its end: a traced one, or one that
// may end while a stalled share still holds one of its threads (the check stops every thread
// with ptrace first, which such a thread does not take).
QString asanOptionsWithoutLeakCheck();
// The environment of this process, with the child's leak check off as above.
QProcessEnvironment environmentWithoutLeakCheck();

// "" when strace can trace a program here, else why not (not installed, tracing not
// allowed): a test that needs it skips with that reason.
QString cannotTrace();

// A mail file as Python's email package reads it (tests/peers/mail_parts.py); empty when
// it cannot be read.
QJsonObject parseMail(const QString& path);

// Sends signal to the child started as pid while it still runs. Once a child has ended its
// processId() is 0, and kill(0) would reach the test's own process group.
void killRunning(const QProcess& child, qint64 pid, int signal);

// Whether process pid has a file open below folder that holds some bytes but fewer than
// whole: a copy in progress, with or without a name (a nameless file shows as
// "<folder>/#<inode> (deleted)").
bool copyingBelow(qint64 pid, const QByteArray& folder, qint64 whole);
// Waits (polling closely, for a copy may take only a few milliseconds) until copyingBelow
// holds or child has ended or timeoutMs passed; whether it held while child ran.
bool waitForCopyBelow(QProcess& child, qint64 pid, const QByteArray& folder, qint64 whole, int timeoutMs = 60000);

// Writes bytes to a file, creating its folders.
void writeFile(const std::filesystem::path& path, const QByteArray& bytes);
QByteArray readFile(const std::filesystem::path& path);

} // namespace testsupport
