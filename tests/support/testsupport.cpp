/*
 * Lets the tests work on a scratch home folder, run helper processes and watch what a program does
 * to its files. Most process helpers go through run(), which waits for the end and folds its
 * failures into -1; Peer instead keeps its process running beside the test. The tracing helpers
 * start the program under strace, write the trace to a temporary file and pick the result out of
 * its text. The copy watchers look into /proc while a child is still at work.
 */
#include "testsupport.h"

#include "platform/basefolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

TempHome::TempHome()
{
    // Kept apart from the value, because a variable that is unset and one that is set but empty
    // both read as empty bytes.
    m_hadPrevious = qEnvironmentVariableIsSet("TARVEX_HOME");
    m_previous = qgetenv("TARVEX_HOME");
    qputenv("TARVEX_HOME", QFile::encodeName(m_dir.path()));
}

TempHome::~TempHome()
{
    // This runs before m_dir is destroyed, so the variable no longer names the temporary folder
    // when that is removed.
    if (m_hadPrevious)
        qputenv("TARVEX_HOME", m_previous);
    else
        qunsetenv("TARVEX_HOME");
}

Peer::Peer(const QString& script, const QStringList& args) : m_script(script), m_args(args) {}

Peer::~Peer()
{
    // A script that does not end within 3 seconds of the polite request is killed. The last wait
    // collects the killed process and returns at once if it had ended already.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool Peer::start(int timeoutMs)
{
    // Kept separate so that messages on standard error cannot get in front of the PORT line; they
    // are read only for errorText().
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"),
        QStringList { QStringLiteral(TARVEX_PEERS_DIR "/") + m_script } + m_args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    // The limit holds for each wait, not for the whole start. Part of a line keeps the loop going,
    // and a script that ends without a line makes the wait fail.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(timeoutMs)) {
            m_error = QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
    }
    const QByteArray line = m_process.readLine();
    if (!line.startsWith("PORT ")) {
        m_error = QString::fromUtf8(line + m_process.readAllStandardError());
        return false;
    }
    // "PORT 2525" gives 2525. Text that is no number gives 0, which counts as not started.
    m_port = quint16(line.mid(5).trimmed().toUInt());
    return m_port != 0;
}

QJsonObject parseMail(const QString& path)
{
    // A script that fails and output that is not a JSON object both end as an empty object. Since
    // run() merges standard error into the output, a warning printed there spoils the JSON too.
    QByteArray out;
    if (run("/usr/bin/python3", { TARVEX_PEERS_DIR "/mail_parts.py", path }, &out) != 0)
        return {};
    return QJsonDocument::fromJson(out).object();
}

QByteArray logText()
{
    return readFile(platform::baseFolder() / "status.log");
}

int run(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // After a timeout the QProcess destructor kills the child on return. *out is left untouched on
    // this path, but is filled for a program that crashed.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs))
        return -1;
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString asanOptionsWithoutLeakCheck()
{
    // Appended last, because the later of two equal options wins over one already in the variable.
    return QString::fromLocal8Bit(qgetenv("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0");
}

QProcessEnvironment environmentWithoutLeakCheck()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptionsWithoutLeakCheck());
    return environment;
}

std::vector<TracedCall> traceFlushesAndRenames(const QString& program, const QStringList& args, int* exitCode)
{
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // Handed over with strace's -E, so it reaches the traced program and leaves the environment of
    // this process alone.
    const QString asan = asanOptionsWithoutLeakCheck();
    *exitCode = run(QStringLiteral("strace"),
        QStringList { QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
            QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-e"),
            QStringLiteral("trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,link,linkat"), QStringLiteral("-E"),
            QStringLiteral("ASAN_OPTIONS=") + asan, program }
            + args);
    std::vector<TracedCall> calls;
    // The name is the last word before the first bracket: "1234 rename(..." gives "rename". A call
    // that strace splits in two is listed once, as its "resumed" line has no opening bracket.
    for (const QByteArray& line : readFile(trace.toStdString()).split('\n'))
        if (const qsizetype open = line.indexOf('('); open > 0)
            calls.push_back({ line.left(open).split(' ').last(), line });
    return calls;
}

// The count is the fourth field whether or not the errors column is there: "100.00 0.001200 6 200
// 3 total" and the same line without the 3 both give 200.
long countCalls(const QString& program, const QStringList& args, int* exitCode)
{
    QTemporaryDir dir;
    const QString summary = dir.filePath(QStringLiteral("summary"));
    const QString asan = asanOptionsWithoutLeakCheck();
    *exitCode = run(QStringLiteral("strace"),
        QStringList { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-c"), QStringLiteral("-o"), summary,
            QStringLiteral("-e"), QStringLiteral("trace=!%memory"), QStringLiteral("-E"),
            QStringLiteral("ASAN_OPTIONS=") + asan, program }
            + args);
    // The summary's last line: "100.00 <seconds> <usecs/call> <calls> [<errors>] total".
    for (const QByteArray& line : readFile(summary.toStdString()).split('\n'))
        if (const QList<QByteArray> fields = line.simplified().split(' ');
            fields.size() >= 5 && fields.last() == "total")
            return fields[3].toLong();
    // A missing summary reads as empty bytes, so it ends here as well.
    return -1;
}

QString cannotTrace()
{
    QByteArray out;
    // A real trace of a trivial program, since strace may be installed and still be refused the
    // right to trace.
    switch (run(QStringLiteral("strace"),
        { QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("/bin/true") },
        &out)) {
    case 0: return QString();
    case -1: return QStringLiteral("strace cannot be run here (is it installed?)");
    default: return QStringLiteral("strace cannot trace here: ") + QString::fromLocal8Bit(out).trimmed();
    }
}

void killRunning(const QProcess& child, qint64 pid, int signal)
{
    if (pid > 0 && child.state() == QProcess::Running)
        ::kill(pid_t(pid), signal);
}

bool copyingBelow(qint64 pid, const QByteArray& folder, qint64 whole)
{
    // The process may close files or end during the walk, so errors are taken as codes: one on the
    // folder ends the loop, one on an entry skips it.
    std::error_code ec;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        // The link's text only tells where the file lies. Its size is taken through the /proc
        // entry itself, which reaches the open file even when it has no name. The slash added to
        // folder keeps "/a/bc" from matching "/a/b". With whole at 1000, a size of 400 counts, 0
        // and 1000 do not.
        const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
        struct stat st {};
        if (!linkError && QByteArray::fromStdString(target).startsWith(folder + '/')
            && ::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < whole)
            return true;
    }
    return false;
}

// False means either that the child ended or that time ran out; a caller that needs to know which
// must ask the child.
bool waitForCopyBelow(QProcess& child, qint64 pid, const QByteArray& folder, qint64 whole, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // waitForFinished(0) sees the child's end, which state() learns only from the event loop.
    while (!child.waitForFinished(0) && child.state() == QProcess::Running && waited.elapsed() < timeoutMs) {
        if (copyingBelow(pid, folder, whole))
            return true;
        ::usleep(100);
    }
    return false;
}

void writeFile(const std::filesystem::path& path, const QByteArray& bytes)
{
    // The path's bytes as they are: a name that is not UTF-8 is not changed on its way.
    std::filesystem::create_directories(path.parent_path());
    // An open that failed makes the write fail too, and the flush brings out errors such as a full
    // disk here, where they can still be thrown.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f.write(bytes.constData(), bytes.size()) || !f.flush())
        throw std::runtime_error("cannot write test file " + path.string());
}

QByteArray readFile(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream bytes;
    // Inserting a buffer that yields no bytes sets the fail state, so an empty file and a missing
    // one both return empty bytes.
    if (!f || !(bytes << f.rdbuf()))
        return QByteArray();
    return QByteArray::fromStdString(std::move(bytes).str());
}

} // namespace testsupport
