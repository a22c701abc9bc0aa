/*
 * Runs clsFtpSocket and SocketControl against loopback peers and checks their states,
 * notifications and raised VbError numbers. Connections, arrivals and completions come in later
 * turns of the event loop, so the tests start an action and then wait with a time limit, while a
 * Recorder notes what the socket reports. The state numbers read as 0 closed, 2 listening, 4
 * resolving, 6 connecting, 7 connected, 8 closing and 9 failed. Misuse is raised from the call
 * itself, whereas a refused or reset connection is reported through OnError.
 */
#include "core/modErrHandler.h"
#include "net/clsFtpSocket.h"
#include "net/modFtpSocketSupport.h"
#include "net/socketcontrol.h"
#include "platform/eventpump.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Loopback peers from tests/peers (sock_peer.py MODE ARGS), ended with the test.
using testsupport::Peer;

// Everything a socket told its holder, in order.
struct Recorder {
    QStringList events;       // "connect", "data", "sendprogress", "sendcomplete", "close", "error"
    QByteArray data;          // taken in OnDataArrival when autoRead
    QList<int> errors;        // OnError numbers
    QStringList errorTexts;   // OnError descriptions
    QList<int> requests;      // OnConnectionRequest ids
    qint64 progressBytes = 0; // sum of OnSendProgress bytesSent
    // False leaves the arrived bytes in the socket's buffer, for a test that reads them itself and
    // checks BytesReceived.
    bool autoRead = true;
    std::function<void()> onSendComplete;

    // The handlers keep a pointer to this Recorder, so it has to stay in place while the socket
    // can still emit. The events are appended in the order of the signals, which lets a test
    // compare whole sequences.
    void attach(clsFtpSocket& s)
    {
        QObject::connect(&s, &clsFtpSocket::OnConnect, [this] { events << "connect"; });
        QObject::connect(&s, &clsFtpSocket::OnClose, [this] { events << "close"; });
        QObject::connect(&s, &clsFtpSocket::OnDataArrival, &s, [this, &s](int32_t) {
            events << "data";
            if (autoRead) {
                QByteArray chunk;
                s.GetData(chunk);
                data += chunk;
            }
        });
        // The first argument is the part sent since the last signal, not a running total, so the
        // parts are added up.
        QObject::connect(&s, &clsFtpSocket::OnSendProgress, [this](int32_t sent, int32_t) {
            events << "sendprogress";
            progressBytes += sent;
        });
        QObject::connect(&s, &clsFtpSocket::OnSendComplete, [this] {
            events << "sendcomplete";
            // Calling an empty std::function throws, and a test that does not chain sends leaves
            // it unset.
            if (onSendComplete)
                onSendComplete();
        });
        QObject::connect(&s, &clsFtpSocket::OnConnectionRequest, [this](int32_t id) {
            events << "request";
            requests << id;
        });
        QObject::connect(&s, &clsFtpSocket::OnError,
            [this](int16_t number, const QString& text, int32_t, const QString&, const QString&, int32_t, bool&) {
                events << "error";
                errors << number;
                errorTexts << text;
            });
    }
};

// Bytes i % 251, as the peer's sendclose mode sends them.
QByteArray pattern(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    // 251 does not divide the usual buffer sizes, so a lost or repeated block shows. Offset 4096
    // holds 4096 - 16 * 251 = 80; if the first 4096 bytes were missing, 80 would stand where 0
    // belongs.
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// A loopback port on which nothing listens.
int32_t closedPort()
{
    // The zeroed sin_port lets the system choose a free port, and getsockname reads the choice
    // back. listen is never called and the handle is closed, so a connect to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool connectAndWait(clsFtpSocket& s, const QString& host, int32_t port)
{
    // The wait ends at 7 or at 9, so a failed connect returns at once and does not use up the 15
    // seconds. The second check of the state makes failure and timeout both come out as false.
    s.Connect(host, port);
    return QTest::qWaitFor([&] { return s.State() == 7 || s.State() == 9; }, 15000) && s.State() == 7;
}

} // namespace

class tstSocket : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void errorTexts_data();
    void errorTexts();
    void errnoNumbers_data();
    void errnoNumbers();
    void portConversions();

    void echoAndBufferTypes();
    void sendAndCloseDeliversEverythingFirst();
    void peerResetGives10054();
    void closedPortGives10061();
    void slowReaderGetsTwentyMegabytesInOrder();
    void listenerAcceptsOnlyTheExpectedPeer();
    void acceptRefusesForeignHandles();
    void localhostGoesThroughTheLookUp();
    void unknownHostGivesLookUpError();
    void supersededLookUpIsDropped();
    void releasedObjectsGetNoNotifications();
    void holderMayReleaseSocketInHandler_data();
    void holderMayReleaseSocketInHandler();
    void failuresAreRaised();
    void connectWithoutUsableSocketRaises();
    void udpDatagramsCarryTheSender();
    void sequentialConnectionsInsideOneWaitReuseNotifiers();

    void controlQueuesInOrderAndClosesAtOnce();
    void controlRunsDialogueInsideConnect();
};

void tstSocket::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << 10061 << "Connection refused.";
    QTest::newRow("reset") << 10054 << "Connection reset by peer.";
    QTest::newRow("would block") << 10035 << "Resource temporarily unavailable.";
    QTest::newRow("host not found") << 11001 << "Host not found.";
    QTest::newRow("no data") << 11004 << "Valid name, no data record of requested type.";
    QTest::newRow("version") << 10092 << "Winsock.dll version out of range.";
    QTest::newRow("between two codes") << 10059 << "Unknown error.";
    QTest::newRow("zero") << 0 << "Unknown error.";
}

void tstSocket::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(modFtpSocketSupport::GetErrorDescription(code), text);
}

void tstSocket::errnoNumbers_data()
{
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("number");
    // The holders of the socket know the Winsock numbers, so each system errno is mapped to its
    // counterpart there. GetErrorDescription takes these same numbers.
    QTest::newRow("refused") << ECONNREFUSED << 10061;
    QTest::newRow("timed out") << ETIMEDOUT << 10060;
    QTest::newRow("reset") << ECONNRESET << 10054;
    QTest::newRow("host unreachable") << EHOSTUNREACH << 10065;
    QTest::newRow("net unreachable") << ENETUNREACH << 10051;
    QTest::newRow("in use") << EADDRINUSE << 10048;
    QTest::newRow("would block") << EAGAIN << 10035;
    QTest::newRow("too many files") << EMFILE << 10024;
}

void tstSocket::errnoNumbers()
{
    QFETCH(int, errnoValue);
    QFETCH(int, number);
    QCOMPARE(modFtpSocketSupport::ErrorFromErrno(errnoValue), number);
}

void tstSocket::portConversions()
{
    using namespace modFtpSocketSupport;
    // The 16 bits stay the same and only the sign is read differently: 65535 is 0xFFFF, which is
    // -1 as int16_t. IntegerToUnsigned goes the other way.
    QCOMPARE(UnsignedToInteger(65535), int16_t(-1));
    QCOMPARE(UnsignedToInteger(32767), int16_t(32767));
    QCOMPARE(IntegerToUnsigned(-1), 65535);
    // The value is negative as int32_t, so a plain shift would carry the sign along. The result
    // has to be 32769, not -32767.
    QCOMPARE(HiWord(int32_t(0x80010002)), 0x8001);
    QCOMPARE(LoWord(int32_t(0x80010002)), 2);
    // These are the nearest values on both sides of 0..65535. QFAIL returns from the test and
    // throws nothing, so the catch block cannot swallow it.
    for (const int32_t bad : { 65536, -1 }) {
        try {
            UnsignedToInteger(bad);
            QFAIL("no overflow");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 6);
        }
    }
}

void tstSocket::echoAndBufferTypes()
{
    Peer peer("sock_peer.py", { "echo" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    clsFtpSocket s;
    Recorder r;
    r.autoRead = false;
    r.attach(s);

    s.Connect("127.0.0.1", int(peer.port()));
    // A dotted address goes straight to connecting; a name would first give 4, as
    // localhostGoesThroughTheLookUp shows.
    QCOMPARE(s.State(), 6);
    QVERIFY(s.RemoteHostIP().isEmpty()); // a dotted address needs no look-up
    QTRY_VERIFY_WITH_TIMEOUT(s.State() == 7, 15000);
    QCOMPARE(s.LocalIP(), QString("127.0.0.1"));
    QVERIFY(s.LocalPort() > 0);
    QVERIFY(!s.LocalHostName().isEmpty());

    // 10 bytes: a little-endian 32-bit value first.
    s.SendData(QByteArray("\x01\x02\x03\x04"
                          "abcdef",
        10));
    QVERIFY(!r.events.contains("sendcomplete")); // completion is posted, never raised inside SendData
    QTRY_VERIFY_WITH_TIMEOUT(s.BytesReceived() == 10 && r.events.contains("sendcomplete"), 15000);
    QCOMPARE(r.events.filter("send"), QStringList({ "sendprogress", "sendcomplete" }));
    QCOMPARE(r.progressBytes, 10);

    QVariant v;
    s.PeekData(v, int(clsFtpSocket::vbByteArray));
    QCOMPARE(v.toByteArray().size(), 10);
    QCOMPARE(s.BytesReceived(), 10);
    // An empty type asks for text. Four of the ten bytes are taken and six stay buffered, unlike
    // PeekData, which removes nothing.
    s.GetData(v, QVariant(), 4); // maxLen within the buffer: a part, as text
    QCOMPARE(v.toString(), QString::fromLatin1("\x01\x02\x03\x04", 4));
    QCOMPARE(s.BytesReceived(), 6);
    s.GetData(v, int(clsFtpSocket::vbString), 100); // maxLen beyond the buffer: everything
    QCOMPARE(v.toString(), QString("abcdef"));
    QCOMPARE(s.BytesReceived(), 0);
    v = QString("kept");
    s.GetData(v); // empty buffer: unchanged
    QCOMPARE(v.toString(), QString("kept"));

    // The literal is split after \x04 because a hex escape runs on as long as hex digits follow,
    // and abcdef are such digits. The explicit length 10 sets the size without a search for a
    // closing zero.
    s.SendData(QByteArray("\x01\x02\x03\x04"
                          "abcdef",
        10));
    QTRY_VERIFY_WITH_TIMEOUT(s.BytesReceived() == 10, 15000);
    // The first four bytes 01 02 03 04 are read with the lowest first, which gives 0x04030201 or
    // 67305985.
    s.GetData(v, int(clsFtpSocket::vbLong));
    QCOMPARE(v.toInt(), 0x04030201);
    QCOMPARE(s.BytesReceived(), 0); // a fixed-size type still takes the whole buffer

    // Texts go out one byte per character; two sends in a row both arrive, in order.
    r.events.clear();
    s.SendData(QString::fromLatin1("caf\xe9 "));
    s.SendData("second\r\n");
    // 5 bytes of the first text and 8 of the second make 13; as UTF-8 the accented letter would
    // make it 14.
    QTRY_VERIFY_WITH_TIMEOUT(s.BytesReceived() == 13, 15000);
    QByteArray bytes;
    s.GetData(bytes);
    QCOMPARE(bytes, QByteArray("caf\xe9 second\r\n"));

    s.CloseSocket();
    // A connected socket does not close at once. It stays at 8 until the connection has ended, and
    // OnClose then comes with state 0 and the handle given up.
    QCOMPARE(s.State(), 8);
    QTRY_VERIFY_WITH_TIMEOUT(r.events.contains("close"), 15000);
    QCOMPARE(s.State(), 0);
    QCOMPARE(s.SocketHandle(), -1);
}

void tstSocket::sendAndCloseDeliversEverythingFirst()
{
    const qsizetype size = 3 * 1024 * 1024 + 17;
    Peer peer("sock_peer.py", { "sendclose", QString::number(size) });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    clsFtpSocket s;
    Recorder r;
    r.attach(s);
    qsizetype atClose = -1;
    // Connected after the Recorder, so it runs after the Recorder's own OnClose handler. It notes
    // how much had arrived at that moment; data handed over later would leave atClose below size.
    QObject::connect(&s, &clsFtpSocket::OnClose, [&] { atClose = r.data.size(); });
    s.Connect("127.0.0.1", int(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(atClose >= 0 || !r.errors.isEmpty(), 30000);
    QCOMPARE(atClose, size);
    QVERIFY(r.data == pattern(size));
    QCOMPARE(r.events.last(), QString("close"));
    QCOMPARE(r.events.count("close"), 1);
    QVERIFY(r.errors.isEmpty());
    QCOMPARE(s.State(), 0);
    QCOMPARE(s.SocketHandle(), -1);
}

void tstSocket::peerResetGives10054()
{
    Peer peer("sock_peer.py", { "reset" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    clsFtpSocket s;
    Recorder r;
    r.attach(s);
    QVERIFY(connectAndWait(s, "127.0.0.1", peer.port()));
    s.SendData("line\n");
    QTRY_VERIFY_WITH_TIMEOUT(!r.errors.isEmpty() || r.events.contains("close"), 15000);
    // A reset counts as an error and not as a close: OnError comes once, OnClose stays away, and
    // the handle is gone although nobody called CloseSocket.
    QCOMPARE(r.errors, QList<int>({ 10054 }));
    QCOMPARE(r.errorTexts.first(), QString("Connection reset by peer."));
    QCOMPARE(s.State(), 9);
    QCOMPARE(s.SocketHandle(), -1);
    QVERIFY(!r.events.contains("close"));
}

void tstSocket::closedPortGives10061()
{
    clsFtpSocket s;
    Recorder r;
    r.attach(s);
    // The refusal does not come as an exception from Connect; it arrives through OnError.
    s.Connect("127.0.0.1", closedPort());
    QTRY_VERIFY_WITH_TIMEOUT(!r.errors.isEmpty(), 15000);
    QCOMPARE(r.errors, QList<int>({ 10061 }));
    QCOMPARE(r.errorTexts.first(), QString("Connection refused."));
    QCOMPARE(s.State(), 9);
    QCOMPARE(s.SocketHandle(), -1);
    QVERIFY(!r.events.contains("connect"));
}

void tstSocket::slowReaderGetsTwentyMegabytesInOrder()
{
    const int blocks = 20;
    const qsizetype blockSize = 1024 * 1024;
    Peer peer("sock_peer.py", { "slowreader" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    clsFtpSocket s;
    Recorder r;
    r.attach(s);
    QVERIFY(connectAndWait(s, "127.0.0.1", peer.port()));

    // The holder sends each next block from OnSendComplete, as an upload does. Completion
    // is posted, so this never nests.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    int sent = 0;
    int depth = 0;
    int deepest = 0;
    const auto sendNext = [&] {
        QByteArray block(blockSize, Qt::Uninitialized);
        // Every eight bytes hold their own offset, with the first byte replaced by the block
        // number. On a little-endian host, offset 256 of block 3 reads 03 01 00 00 00 00 00 00.
        // Swapped blocks therefore change the hash. The step of 8 divides blockSize, so the last
        // copy ends exactly at the end of the block.
        for (qsizetype i = 0; i < blockSize; i += 8)
            std::memcpy(block.data() + i, &i, 8), block[i] = char(sent);
        hash.addData(block);
        ++sent;
        s.SendData(block);
    };
    // Each completion sends one more block, and the one after the twentieth closes the socket.
    // depth would reach 2 if a completion were raised inside SendData, because sendNext is called
    // from here.
    r.onSendComplete = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (sent < blocks)
            sendNext();
        else
            s.CloseSocket();
        --depth;
    };
    sendNext();
    QTRY_VERIFY_WITH_TIMEOUT(r.events.contains("close") || !r.errors.isEmpty(), 50000);
    QVERIFY2(r.errors.isEmpty(), qPrintable(r.errorTexts.join(", ")));
    QCOMPARE(sent, blocks);
    QCOMPARE(deepest, 1);
    QCOMPARE(r.progressBytes, blocks * blockSize);
    QCOMPARE(r.events.count("sendcomplete"), blocks);
    // The peer answers with the SHA-256 of what it read, a blank, the byte count 20971520 and a
    // line end. One lost, changed or reordered byte gives another digest.
    QCOMPARE(r.data, hash.result().toHex() + ' ' + QByteArray::number(blocks * blockSize) + '\n');
}

void tstSocket::listenerAcceptsOnlyTheExpectedPeer()
{
    clsFtpSocket listener;
    Recorder lr;
    lr.attach(listener);
    listener.setExpectedPeerIP("127.0.0.1");
    // Port 0 lets the system choose, so the test does not depend on a fixed port being free;
    // LocalPort tells the choice.
    listener.Bind(0, "127.0.0.1");
    listener.Listen();
    QCOMPARE(listener.State(), 2);
    QVERIFY(listener.LocalPort() > 0);

    // Another loopback address is another host to the listener: closed unannounced.
    clsFtpSocket stranger;
    Recorder sr;
    sr.attach(stranger);
    stranger.Bind(0, "127.0.0.2");
    stranger.Connect("127.0.0.1", listener.LocalPort());
    QTRY_VERIFY_WITH_TIMEOUT(sr.events.contains("close") || !sr.errors.isEmpty(), 15000);
    QVERIFY(lr.requests.isEmpty());

    clsFtpSocket client;
    Recorder cr;
    cr.attach(client);
    client.Bind(0, "127.0.0.1");
    client.Connect("127.0.0.1", listener.LocalPort());
    QTRY_VERIFY_WITH_TIMEOUT(!lr.requests.isEmpty(), 15000);
    const int id = lr.requests.first();
    QVERIFY(id >= 0);
    // The accepted connection has its own handle, so it outlives the listening socket. The same
    // object then takes it over with Accept and keeps its handlers, which is why lr receives the
    // data below.
    listener.CloseSocket();
    QCOMPARE(listener.State(), 0); // a listener closes at once, without OnClose
    QVERIFY(!lr.events.contains("close"));
    listener.Accept(id);
    QCOMPARE(listener.State(), 7);
    QCOMPARE(listener.RemoteHostIP(), QString("127.0.0.1"));
    QCOMPARE(listener.RemotePort(), client.LocalPort());

    QTRY_VERIFY_WITH_TIMEOUT(client.State() == 7, 15000);
    client.SendData("over the data connection");
    QTRY_VERIFY_WITH_TIMEOUT(lr.data.size() == 24, 15000);
    QCOMPARE(lr.data, QByteArray("over the data connection"));
}

void tstSocket::acceptRefusesForeignHandles()
{
    clsFtpSocket s;
    // dup gives a handle that is open but was never passed to OnConnectionRequest, so Accept has
    // to go by its own record of announced handles and not just by whether the handle is valid.
    const int fd = ::dup(0); // a handle that no listener announced
    try {
        s.Accept(fd);
        QFAIL("accepted a handle nobody announced");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 10038);
        QCOMPARE(e.source, QString("clsFtpSocket.Accept"));
    }
    QCOMPARE(s.SocketHandle(), -1);
    QCOMPARE(::close(fd), 0); // still ours
}

void tstSocket::localhostGoesThroughTheLookUp()
{
    Peer peer("sock_peer.py", { "echo" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    clsFtpSocket s;
    Recorder r;
    r.attach(s);
    s.Connect("localhost", int(peer.port()));
    QCOMPARE(s.State(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(s.State() == 7 || s.State() == 9, 15000);
    QCOMPARE(s.State(), 7);
    // After a look-up RemoteHostIP holds the address found; with a dotted address it was empty
    // right after Connect.
    QCOMPARE(s.RemoteHostIP(), QString("127.0.0.1"));
    QCOMPARE(r.events, QStringList({ "connect" }));
}

void tstSocket::unknownHostGivesLookUpError()
{
    clsFtpSocket s;
    Recorder r;
    r.attach(s);
    // The top-level name invalid is reserved and never resolves, so this fails on every network.
    s.Connect("nonexistent.invalid", 21);
    QCOMPARE(s.State(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(!r.errors.isEmpty(), 30000);
    // Which number comes depends on the resolver: a clear answer that the host does not exist
    // gives 11001, a resolver that cannot answer gives 11002.
    QVERIFY2(r.errors.first() == 11001 || r.errors.first() == 11002, qPrintable(QString::number(r.errors.first())));
    QCOMPARE(r.errorTexts.first(), modFtpSocketSupport::GetErrorDescription(r.errors.first()));
    QCOMPARE(s.State(), 9);
    QVERIFY(s.SocketHandle() != -1); // a failed look-up leaves the socket
}

void tstSocket::supersededLookUpIsDropped()
{
    Peer peer("sock_peer.py", { "echo" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    clsFtpSocket s;
    Recorder r;
    r.attach(s);
    s.Connect("nonexistent.invalid", 21);
    s.CloseSocket(); // resolving: closed at once, the look-up forgotten
    QCOMPARE(s.State(), 0);
    QVERIFY(connectAndWait(s, "localhost", peer.port()));
    // The look-ups run in the global thread pool. Waiting for it makes sure that the first one has
    // finished, and the two DoEvents calls deliver what it may have posted; without them the check
    // below could pass simply because it came too early.
    QThreadPool::globalInstance()->waitForDone(30000);
    platform::DoEvents();
    platform::DoEvents();
    QCOMPARE(r.events, QStringList({ "connect" }));
    QCOMPARE(s.State(), 7);
}

void tstSocket::releasedObjectsGetNoNotifications()
{
    Peer peer("sock_peer.py", { "echo" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    int raised = 0;
    {
        auto s = std::make_unique<clsFtpSocket>();
        QObject::connect(s.get(), &clsFtpSocket::OnSendComplete, [&] { ++raised; });
        QVERIFY(connectAndWait(*s, "127.0.0.1", peer.port()));
        // SendData returns before OnSendComplete is raised, so the block ends with that
        // notification still waiting.
        s->SendData("x"); // its completion is posted
        auto t = std::make_unique<clsFtpSocket>();
        QObject::connect(t.get(), &clsFtpSocket::OnConnect, [&] { ++raised; });
        t->Connect("localhost", int(peer.port())); // its look-up is under way
    }
    // A new socket very likely gets the released one's handle: it must not receive the
    // old notifications either.
    clsFtpSocket next;
    Recorder r;
    r.attach(next);
    // Bind creates the socket, and the system gives out the lowest free handle, which is probably
    // one just released. A notification matched by the handle number alone would end up here.
    next.Bind(0, "127.0.0.1");
    QThreadPool::globalInstance()->waitForDone(30000);
    for (int i = 0; i < 5; ++i)
        platform::DoEvents();
    QCOMPARE(raised, 0);
    QVERIFY(r.events.isEmpty());
}

void tstSocket::holderMayReleaseSocketInHandler_data()
{
    QTest::addColumn<bool>("inDataArrival");
    QTest::newRow("in OnDataArrival") << true;
    QTest::newRow("in OnClose") << false;
}

void tstSocket::holderMayReleaseSocketInHandler()
{
    QFETCH(bool, inDataArrival);
    // So many bytes are not likely to come in one read, so the first OnDataArrival usually deletes
    // the socket while more is on its way.
    Peer peer("sock_peer.py", { "sendclose", "300000" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    auto* s = new clsFtpSocket;
    bool released = false;
    QObject::connect(s, &clsFtpSocket::OnDataArrival, [&] {
        // In this row the data stays unread, and OnClose still has to come.
        if (!inDataArrival)
            return;
        released = true;
        delete s;
    });
    QObject::connect(s, &clsFtpSocket::OnClose, [&] {
        released = true;
        delete s;
    });
    s->Connect("127.0.0.1", int(peer.port()));
    QTRY_VERIFY_WITH_TIMEOUT(released, 15000);
    for (int i = 0; i < 3; ++i)
        platform::DoEvents();
    // A released socket has to leave the registry as well, or a later event would be sent to a
    // deleted object.
    QCOMPARE(modFtpSocketSupport::RegisteredSocketCount(), 0);
}

void tstSocket::failuresAreRaised()
{
    clsFtpSocket s;
    try {
        // There is no socket yet, so the error is raised from the call itself and OnError is not
        // needed.
        s.SendData("no connection");
        QFAIL("SendData without a socket passed");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 40006);
        QCOMPARE(e.source, QString("clsFtpSocket.SendData"));
        QCOMPARE(e.description,
            QString("Wrong protocol or connection state for the requested transaction or request."));
    }
    try {
        s.Connect(QString(), 21);
        QFAIL("Connect without a host passed");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 10049);
        QCOMPARE(e.source, QString("clsFtpSocket.Connect"));
        QCOMPARE(e.description, QString("Cannot assign requested address."));
    }
    QVERIFY(s.SocketHandle() != -1); // the socket made for the connect stays
    // A protocol set while a socket exists is ignored without an error, so it has to be chosen
    // before the first Bind or Connect.
    s.setProtocol(1);
    QCOMPARE(s.Protocol(), 0); // not while a socket exists

    // A port outside 0..65535 is stored, and the connect fails with overflow.
    s.setRemotePort(70000);
    try {
        s.Connect("127.0.0.1");
        QFAIL("Connect to port 70000 passed");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 6);
    }

    // A send that fails on a connection that the peer reset reaches the holder.
    Peer peer("sock_peer.py", { "reset" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    clsFtpSocket c;
    c.setProtocol(0);
    QVERIFY(connectAndWait(c, "127.0.0.1", peer.port()));
    bool failed = false;
    QObject::connect(&c, &clsFtpSocket::OnError, [&] { failed = true; });
    c.SendData("line\n");
    QTRY_VERIFY_WITH_TIMEOUT(failed, 15000);
    try {
        c.SendData("after the reset");
        QFAIL("SendData after the reset passed");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 40006);
    }
}

void tstSocket::connectWithoutUsableSocketRaises()
{
    // No handle left: lower the limit to the lowest free handle.
    const int lowest = ::dup(0);
    ::close(lowest);
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // The limit is one more than the highest number a handle may have. If 0 to 6 are open, lowest
    // is 7, and a limit of 7 leaves no number for a new socket, so creating one fails with EMFILE,
    // which is 10024.
    tight.rlim_cur = rlim_t(lowest);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    // The results are kept here and compared after the old limit is back. A failing QCOMPARE
    // returns from the function, and the rest of the run would otherwise go on without free
    // handles.
    int number = 0;
    QString source;
    clsFtpSocket s;
    try {
        s.Connect("127.0.0.1", 21);
    } catch (const VbError& e) {
        number = e.number;
        source = e.source;
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QCOMPARE(number, 10024);
    QCOMPARE(source, QString("clsFtpSocket.Connect"));
    QCOMPARE(s.SocketHandle(), -1);
}

void tstSocket::udpDatagramsCarryTheSender()
{
    clsFtpSocket receiver;
    // This has to come before Bind, because the protocol cannot be changed once the socket exists.
    receiver.setProtocol(1);
    Recorder rr;
    rr.attach(receiver);
    receiver.Bind(0, "127.0.0.1");
    QVERIFY(receiver.LocalPort() > 0);

    clsFtpSocket sender;
    sender.setProtocol(1);
    sender.setRemotePort(receiver.LocalPort());
    sender.setRemoteHost("127.0.0.1");
    QCOMPARE(sender.RemoteHostIP(), QString("127.0.0.1"));
    sender.Bind(0, "127.0.0.1");
    sender.SendData("datagram");
    QTRY_VERIFY_WITH_TIMEOUT(rr.data == "datagram", 15000);
    // There is no connection, so the receiver learns the sender from the datagram itself; address
    // and port are set when it arrives.
    QCOMPARE(receiver.RemoteHostIP(), QString("127.0.0.1"));
    QCOMPARE(receiver.RemotePort(), sender.LocalPort());
}

// A run makes its connections one after another from handlers inside one long wait, where
// deferred deletes never run: the notifiers of a closed socket must be reused, not left
// for a deferred delete, or they pile up for the whole run.
void tstSocket::sequentialConnectionsInsideOneWaitReuseNotifiers()
{
    // The loopback peer accepts and drops each connection at once, inside the same wait.
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    connect(&peer, &QTcpServer::newConnection, &peer, [&] {
        while (QTcpSocket* c = peer.nextPendingConnection())
            delete c;
    });
    constexpr int kConnections = 1000;
    clsFtpSocket s;
    int connected = 0;
    QList<int> errors;
    // -1 means that no connection has been counted yet; the first OnConnect sets the number that
    // later ones are compared with.
    int32_t liveAtFirst = -1;
    int32_t mostLive = 0;
    connect(&s, &clsFtpSocket::OnConnect, &s, [&] {
        const int32_t live = modFtpSocketSupport::NotifierCount();
        if (liveAtFirst < 0)
            liveAtFirst = live;
        mostLive = std::max(mostLive, live);
        // Abort has to come first, since the same object connects again two lines below, still
        // inside its own OnConnect handler.
        s.Abort(); // closed at once, ready for the next Connect
        if (++connected < kConnections)
            s.Connect("127.0.0.1", peer.serverPort());
    });
    connect(&s, &clsFtpSocket::OnError, &s,
        [&](int16_t number, const QString&, int32_t, const QString&, const QString&, int32_t, bool&) {
            errors << number;
        });
    s.Connect("127.0.0.1", peer.serverPort());
    // One single wait covers the thousand connections. Separate waits would return to an outer
    // loop in between, where deferred deletes could run and hide a growing number.
    QVERIFY(platform::WaitUntil([&] { return connected == kConnections || !errors.isEmpty(); }, 300000));
    QCOMPARE(errors, QList<int>());
    QCOMPARE(connected, kConnections);
    QVERIFY(liveAtFirst >= 2); // the connected socket's read and write notifiers
    // If each closed socket left its two notifiers behind, the count would be near 2000 at the
    // end, so even one lost pair breaks the equality.
    QCOMPARE(mostLive, liveAtFirst);
    QCOMPARE(modFtpSocketSupport::NotifierCount(), liveAtFirst);
}

void tstSocket::controlQueuesInOrderAndClosesAtOnce()
{
    Peer peer("sock_peer.py", { "echo" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    SocketControl control;
    int connects = 0;
    QObject::connect(&control, &SocketControl::OnConnect, [&] { ++connects; });
    try {
        control.SendData("too early");
        QFAIL("SendData before a connection passed");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 40006);
    }
    control.Connect("localhost", peer.port());
    QCOMPARE(control.RemoteHost(), QString("localhost"));
    try {
        // The first Connect is still under way, so the control refuses another one and keeps the
        // first going.
        control.Connect();
        QFAIL("a second Connect passed");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 40020);
    }
    QTRY_VERIFY_WITH_TIMEOUT(control.State() == 7, 15000);
    QCOMPARE(connects, 1);
    QCOMPARE(control.LocalIP(), QString("127.0.0.1"));
    QVERIFY(!control.LocalHostName().isEmpty());

    const QByteArray big = pattern(2 * 1024 * 1024);
    // Three sends follow each other without waiting for a completion. The control has to queue
    // them, and the echo shows that neither the order nor the borders between them are damaged.
    control.SendData("HELO there\r\n");
    control.SendData(big);
    control.SendData("QUIT\r\n");
    const qsizetype total = 12 + big.size() + 6;
    QByteArray echoed;
    // Connecting the handler after the sends loses nothing, because arrivals are delivered by the
    // event loop, which has not run since.
    QObject::connect(&control, &SocketControl::OnDataArrival, [&] {
        QByteArray chunk;
        control.GetData(chunk);
        echoed += chunk;
    });
    QTRY_VERIFY_WITH_TIMEOUT(echoed.size() >= total, 30000);
    QVERIFY(echoed == "HELO there\r\n" + big + "QUIT\r\n");

    // Close brings the state to 0 within the call, while CloseSocket of a connected clsFtpSocket
    // first goes to 8.
    control.Close();
    QCOMPARE(control.State(), int16_t(0));
    // Without arguments Connect uses the host and port kept from the first call, so Close must not
    // clear them.
    control.Connect(); // again, to the same host and port
    QTRY_VERIFY_WITH_TIMEOUT(control.State() == 7, 15000);
    QCOMPARE(connects, 2);
}

void tstSocket::controlRunsDialogueInsideConnect()
{
    // The mail path runs its whole dialogue inside the Connect notification, waiting for
    // each reply in a nested loop, and may close the control from a timer meanwhile.
    Peer peer("sock_peer.py", { "echo" });
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    SocketControl control;
    QString reply;
    QStringList seen;
    QObject::connect(&control, &SocketControl::OnDataArrival, [&] {
        QString text;
        control.GetData(text);
        reply += text;
    });
    QObject::connect(&control, &SocketControl::OnConnect, [&] {
        control.SendData("EHLO a\r\n");
        // The wait runs a loop inside the OnConnect handler, so OnDataArrival has to be delivered
        // although this notification has not returned. On a timeout the handler leaves early, seen
        // stays empty and the check below fails.
        if (!platform::WaitUntil([&] { return reply.endsWith("\r\n"); }, 15000))
            return;
        seen << reply;
        reply.clear();
        // A timer closes the control while the dialogue waits for the next reply.
        QTimer::singleShot(50, [&] { control.Close(); });
        platform::WaitUntil([&] { return control.State() == 0; }, 15000);
        seen << QString::number(control.State());
    });
    control.Connect("127.0.0.1", peer.port());
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() == 2, 20000);
    QCOMPARE(seen, QStringList({ "EHLO a\r\n", "0" }));
    // These turns come after the handler has returned and let late notifications appear, so the
    // state is checked once the control is at rest.
    for (int i = 0; i < 3; ++i)
        platform::DoEvents();
    QCOMPARE(control.State(), int16_t(0));
}

// Starts the tests with QCoreApplication, which supplies the event loop the sockets need without a
// display. The .moc file has to follow the Q_OBJECT class, because it is defined in a source file.
QTEST_GUILESS_MAIN(tstSocket)
#include "tstSocket.moc"
