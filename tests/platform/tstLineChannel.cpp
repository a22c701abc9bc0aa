#include "platform/linechannel.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The client's answer, asked from another thread while this one runs the server's event loop.
QByteArray ask(const QByteArray& path, const QByteArray& request, int timeoutMs = 5000)
{
    auto reply = std::async(std::launch::async, [&] { return platform::askLineServer(path, request, timeoutMs); });
    while (reply.wait_for(0ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return reply.get();
}

// A plain socket connected to path; -1 when none.
int connectTo(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class tstLineChannel : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    // Each request line reaches the server's handler and its answer comes back; an empty
    // answer closes the connection at once, without waiting for the client's time-out.
    void answered_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("known") << QByteArray("show") << QByteArray("shown");
        QTest::newRow("blanks around") << QByteArray("  show \r") << QByteArray("shown");
        QTest::newRow("unknown") << QByteArray("hide") << QByteArray();
    }
    void answered()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QByteArrayList seen;
        platform::LineServer server([&](const QByteArray& line) {
            seen << line;
            return line == "show" ? QByteArray("shown") : QByteArray();
        });
        QVERIFY(server.listen(path()));
        QElapsedTimer took;
        took.start();
        QCOMPARE(ask(path(), request, 20000), reply);
        QVERIFY(took.elapsed() < 10000);
        QCOMPARE(seen, QByteArrayList { request.trimmed() });
    }

    // The socket is this user's alone; a file left by an ended server is replaced, and the
    // server removes its file when it goes.
    void socketFile()
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path().constData(), size_t(path().size()));
        QCOMPARE(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        QVERIFY(QFileInfo::exists(QString::fromUtf8(path())));
        QCOMPARE(ask(path(), "show", 1000), QByteArray()); // nobody listens there
        {
            platform::LineServer server([](const QByteArray&) { return QByteArray("yes"); });
            QVERIFY(server.listen(path()));
            struct stat st {};
            QCOMPARE(::stat(path().constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
            QCOMPARE(ask(path(), "show"), QByteArray("yes"));
        }
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(path())));
        platform::LineServer tooLong([](const QByteArray&) { return QByteArray("yes"); });
        QVERIFY(!tooLong.listen(QFile::encodeName(m_dir.filePath(QString(120, QLatin1Char('s'))))));
    }

    // A process of another user that reaches the socket (as it could between the socket's
    // making and its mode being set) is not heard: its request never reaches the handler.
    void anotherUserIsNotHeard()
    {
        if (::geteuid() != 0)
            QSKIP("only root can run a client as another user");
        QByteArrayList seen;
        platform::LineServer server([&](const QByteArray& line) {
            seen << line;
            return QByteArray("yes");
        });
        QVERIFY(server.listen(path()));
        QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(path().constData(), 0666), 0);
        QProcess client;
        client.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                QStringLiteral("import socket, sys\n"
                               "s = socket.socket(socket.AF_UNIX)\n"
                               "s.connect(sys.argv[1])\n"
                               "s.sendall(b'show\\n')\n"
                               "s.settimeout(10)\n"
                               "try:\n"
                               "    print(repr(s.recv(100)))\n"
                               "except ConnectionResetError:\n" // closed with the request unread
                               "    print(repr(b''))"),
                QString::fromUtf8(path()) });
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 20000);
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(client.readAllStandardOutput().trimmed(), QByteArray("b''"));
        QVERIFY(seen.isEmpty());
        QCOMPARE(ask(path(), "show"), QByteArray("yes")); // this user is still heard
    }

    // A server that never answers leaves the client with nothing once its time is up; a client
    // that sends a long text without a line end is cut off.
    void unansweredAndOverlong()
    {
        platform::LineServer server([](const QByteArray&) { return QByteArray("yes"); });
        QVERIFY(server.listen(path()));
        const int talker = connectTo(path());
        QVERIFY(talker >= 0);
        const QByteArray noise(100, 'x');
        QCOMPARE(::send(talker, noise.constData(), size_t(noise.size()), 0), ssize_t(noise.size()));
        char byte;
        ssize_t got = -1;
        QTRY_VERIFY((got = ::recv(talker, &byte, 1, MSG_DONTWAIT)) == 0);
        ::close(talker);

        const QByteArray silent = QFile::encodeName(m_dir.filePath(QStringLiteral("silent.socket")));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, silent.constData(), size_t(silent.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 1), 0);
        QElapsedTimer took;
        took.start();
        QCOMPARE(ask(silent, "show", 300), QByteArray());
        QVERIFY(took.elapsed() >= 250);
        ::close(listener);
    }

private:
    QByteArray path() const { return QFile::encodeName(m_dir.filePath(QStringLiteral("instance.socket"))); }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(tstLineChannel)
#include "tstLineChannel.moc"
