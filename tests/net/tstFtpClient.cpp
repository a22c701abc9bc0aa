/*
 * Runs clsFtpClient through logins, directory commands, transfers, listings, cancels and
 * time-outs, and checks its reports as well as the files on both sides. An operation ends with an
 * event that carries a status: 0 for success, 1 for failure, 2 for a time-out, 3 for a cancel. A
 * test attaches a QSignalSpy first, starts the operation, lets finished() run the event loop and
 * reads the result with status(). The real server is shared by the whole class, with m_root as its
 * folder, while connectedToScripted() starts a separate server with a chosen scenario.
 */
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "net/clsFtpClient.h"
#include "platform/formats.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <utime.h>

namespace fs = std::filesystem;
using testsupport::Peer;
using testsupport::readFile;
using testsupport::writeFile;

// The FTP client against a real pyftpdlib server (named and anonymous logins, passive and
// active transfers, listings) and against scripted servers that misbehave.
class tstFtpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void newClient();
    void propertyRanges();
    void login_data();
    void login();
    void refusedConnection();
    void cancelledConnect();
    void directoryOperations();
    void transfers_data();
    void transfers();
    void uploadProgressPerBlock();
    void uploadTellsHowTheFileStood_data();
    void uploadTellsHowTheFileStood();
    void resumeDownload();
    void offsetsBeyond4GiB();
    void listing();
    void notConnected();
    void argumentWithLineBreak();
    void uploadOfMissingFile();
    void failedDownloadRemovesPartialFile();
    void downloadIntoPathThroughFile_data();
    void downloadIntoPathThroughFile();
    void cancelDuringDownload();
    void newUploadInsideCancelledOne();
    void closeControlConnectionDuringDownload();
    void lateReplyOfCancelledCommand_data();
    void lateReplyOfCancelledCommand();
    void lateReplyOfFailedTransfer();
    void busyGuards();
    void deletedInsideEvent_data();
    void deletedInsideEvent();

    void splitReplies();
    void late226();
    void dataCloseThen426();
    void pasvNamesAnotherAddress();
    void silentServerTimesOut();
    void activeConnectionFromAnotherAddress();
    void overlongReply();
    void transferReplyAfterNextCommand_data();
    void transferReplyAfterNextCommand();

private:
    // A client for the real server, logged in (status of OnConnect in *status).
    std::unique_ptr<clsFtpClient> connected(const QByteArray& user = "tester", const QByteArray& pass = "s3cret",
        quint16 port = 0);
    // A client logged in to a fresh scripted server playing scenario (tests/peers/ftp_scripted.py);
    // the server lives until the next call or the end of the test. nullptr when either fails.
    std::unique_ptr<clsFtpClient> connectedToScripted(const char* scenario);
    // The count is looked at first because an operation that is refused reports before its call
    // returns. QSignalSpy::wait would then sit waiting for a second event until the time ran out.
    static bool finished(QSignalSpy& spy, int ms = 20000) { return spy.count() > 0 || spy.wait(ms); }
    // The first argument of the latest event, or -1 when there was none, a value no test takes for
    // a result.
    static int status(QSignalSpy& spy) { return spy.isEmpty() ? -1 : spy.last().at(0).toInt(); }
    // Contents of up to 8 MiB are compared by their 32-byte digests.
    static QByteArray sha(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    }
    fs::path serverRoot() const { return m_root.path().toStdString(); }
    fs::path local(const char* name) const { return fs::path(m_local.path().toStdString()) / name; }

    testsupport::TempHome m_home;
    QTemporaryDir m_root;  // the server's root folder
    QTemporaryDir m_local; // the client's local files
    // Declared after the folders and therefore destroyed before them, so the server goes before
    // its root folder is removed.
    std::unique_ptr<Peer> m_server;
    std::unique_ptr<Peer> m_scripted; // the misbehaving server of the running test
};

void tstFtpClient::initTestCase()
{
    QVERIFY(m_root.isValid() && m_local.isValid());
    // The arguments are the root folder and the one named account. This server lives as long as
    // the test object, so files left in m_root by one test are still there for the next.
    m_server = std::make_unique<Peer>(QStringLiteral("ftp_server.py"),
        QStringList { m_root.path(), QStringLiteral("tester"), QStringLiteral("s3cret") });
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void tstFtpClient::init()
{
    testsupport::ResetGlobals();
}

// Storing the new peer drops the one from an earlier call, and a client of that earlier server
// loses its other end.
std::unique_ptr<clsFtpClient> tstFtpClient::connectedToScripted(const char* scenario)
{
    m_scripted = std::make_unique<Peer>(QStringLiteral("ftp_scripted.py"),
        QStringList { QString::fromLatin1(scenario) });
    // The reason is written to the log here because the caller sees just a null pointer and stops
    // at its QVERIFY(c).
    if (!m_scripted->start()) {
        qWarning("scripted server did not start: %s", qPrintable(m_scripted->errorText()));
        return nullptr;
    }
    return connected("u", "p", m_scripted->port());
}

// Logs in and hands out the client once OnConnect has reported 0; any other outcome gives nullptr,
// so a caller's QVERIFY(c) covers the whole login. Port 0 stands for the shared server.
std::unique_ptr<clsFtpClient> tstFtpClient::connected(const QByteArray& user, const QByteArray& pass, quint16 port)
{
    auto c = std::make_unique<clsFtpClient>();
    c->setFtpServer(QStringLiteral("127.0.0.1"));
    c->setRemotePort(port ? port : m_server->port());
    c->setUsername(user);
    c->setPassword(pass);
    // Attached before Connect(), so the event cannot be missed however early it comes.
    QSignalSpy done(c.get(), &clsFtpClient::OnConnect);
    c->Connect();
    if (!finished(done) || status(done) != 0)
        return nullptr;
    return c;
}

void tstFtpClient::newClient()
{
    clsFtpClient c;
    // State 1 is what a client without a session reports, here and again after a session has
    // closed. A logged-in client with nothing to do reports 0.
    QCOMPARE(c.FtpSessionState(), 1);
    QVERIFY(!c.Busy());
    QVERIFY(!c.DataTransferInProgress());
    QCOMPARE(c.RemotePort(), 21);
    QCOMPARE(c.TimeOut(), int16_t(60));
    QCOMPARE(c.SendBufferLenght(), int16_t(1460));
    QCOMPARE(c.TransferMode(), 1);
    // Active transfers are the default, which is why tests that need passive mode set it
    // themselves.
    QVERIFY(!c.PassiveMode());
    QCOMPARE(c.LastFtpError().Number, 0);

    // Nothing pending: cancel only announces the idle state.
    QSignalSpy states(&c, &clsFtpClient::OnStateChange);
    c.CancelAsyncMethod();
    QCOMPARE(states.count(), 1);
    // The announced state is 0, although the client has never been connected.
    QCOMPARE(states.at(0).at(0).toInt(), 0);

    // An empty server: error 380 to the caller, nothing sent.
    try {
        c.Connect();
        QFAIL("Connect without a server did not fail");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 380);
        // Connect puts its own name in front of the text, while the property setters in
        // propertyRanges() throw the bare text.
        QCOMPARE(e.description, QStringLiteral("clsFtpClient.Connect failed: Invalid property value."));
    }
}

// Both ends of each range are allowed: 512 to 8192 for the send buffer and 1 to 65535 for the
// port. A value outside throws error 380 and leaves the property as it was.
void tstFtpClient::propertyRanges()
{
    clsFtpClient c;
    // True only for error 380 with the exact text. A call that does not throw gives false, so a
    // setter that accepts a bad value fails the test.
    auto refused = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const VbError& e) {
            return e.number == 380 && e.description == QStringLiteral("Invalid property value.");
        }
        return false;
    };
    c.setSendBufferLenght(512);
    c.setSendBufferLenght(8192);
    QVERIFY(refused([&] { c.setSendBufferLenght(511); }));
    QVERIFY(refused([&] { c.setSendBufferLenght(8193); }));
    // The refused 511 and 8193 must not have replaced the last good value.
    QCOMPARE(c.SendBufferLenght(), int16_t(8192));
    c.setRemotePort(1);
    c.setRemotePort(65535);
    QVERIFY(refused([&] { c.setRemotePort(0); }));
    QVERIFY(refused([&] { c.setRemotePort(65536); }));
    QCOMPARE(c.RemotePort(), 65535);
}

void tstFtpClient::login_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("pass");
    QTest::addColumn<int>("result");
    QTest::newRow("named") << QByteArray("tester") << QByteArray("s3cret") << 0;
    // A client without a user name logs in as anonymous, and Username() then returns that name.
    QTest::newRow("anonymous") << QByteArray() << QByteArray() << 0;
    QTest::newRow("wrong password") << QByteArray("tester") << QByteArray("wrong") << 1;
}

// Covers a login from Connect() to its event: the busy flag, the masked password in the protocol
// messages, the full order of state changes, and the error record when the server refuses.
void tstFtpClient::login()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, pass);
    QFETCH(int, result);
    clsFtpClient c;
    c.setFtpServer(QStringLiteral("127.0.0.1"));
    c.setRemotePort(m_server->port());
    c.setUsername(user);
    c.setPassword(pass);
    QSignalSpy done(&c, &clsFtpClient::OnConnect);
    // All spies are in place before Connect(), since the lists below are compared from their first
    // entry on.
    QSignalSpy protocol(&c, &clsFtpClient::SessionProtocolMessage);
    QSignalSpy states(&c, &clsFtpClient::OnStateChange);
    c.Connect();
    // Connect() returns with the login still under way; the rest happens in the event loop.
    QVERIFY(c.Busy());
    QVERIFY(finished(done));
    QCOMPARE(status(done), result);
    QVERIFY(!c.Busy());

    QStringList lines;
    for (const auto& m : protocol)
        lines << m.at(0).toString();
    // The password command is announced in masked form. The loop below then makes sure that the
    // real text appears in no other message either.
    QVERIFY(lines.contains(QStringLiteral("PASS ****")));
    for (const QString& l : lines)
        QVERIFY2(!l.contains(QString::fromLatin1(c.Password())), qPrintable(l));

    if (result == 0) {
        QCOMPARE(c.CurrentDirectory(), QByteArray("/"));
        QCOMPARE(c.FtpSessionState(), 0);
        if (user.isEmpty())
            QCOMPARE(c.Username(), QByteArray("anonymous"));
        QList<int> seen;
        for (const auto& s : states)
            seen << s.at(0).toInt();
        // The whole sequence is compared, so a state that is skipped, repeated or added makes the
        // test fail. The last one, 0, is the idle state checked above.
        QCOMPARE(seen, (QList<int> { 2, 3, 4, 4, 5, 13, 0 }));
    } else {
        // 16000 plus the server's reply code 530.
        QCOMPARE(c.LastFtpError().Number, 16530);
        QCOMPARE(c.LastFtpError().Description, QStringLiteral("Not logged in."));
        QCOMPARE(c.LastFtpError().Source, QStringLiteral("ZudAdevuzU.clsFtpClient"));
        // The client closes the connection after the refusal, and that finishes some time after
        // the event, hence the retry.
        QTRY_COMPARE(c.FtpSessionState(), 1); // the control connection is closed
    }
}

void tstFtpClient::refusedConnection()
{
    // The system picks a free port for the probe, which gives it back at the end of the block. The
    // client then meets a port that nobody listens on.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    clsFtpClient c;
    c.setFtpServer(QStringLiteral("127.0.0.1"));
    c.setRemotePort(closedPort);
    QSignalSpy done(&c, &clsFtpClient::OnConnect);
    c.Connect();
    QVERIFY(finished(done));
    QCOMPARE(status(done), 1);
    QCOMPARE(c.LastFtpError().Number, 10061);
    QCOMPARE(c.LastFtpError().Source, QStringLiteral("clsFtpClient.m_objControlSocket_OnError"));
    QVERIFY(!c.Busy());
}

// A connect cancelled before the connection is made (as a holder's connect watch does):
// the connection that comes afterwards does not leave the client busy, and the next
// connect logs in.
void tstFtpClient::cancelledConnect()
{
    clsFtpClient c;
    c.setFtpServer(QStringLiteral("127.0.0.1"));
    c.setRemotePort(m_server->port());
    c.setUsername("tester");
    c.setPassword("s3cret");
    QSignalSpy done(&c, &clsFtpClient::OnConnect);
    c.Connect();
    // Attached after Connect(), so the state changes made during that call are not in it.
    QSignalSpy states(&c, &clsFtpClient::OnStateChange);
    c.CancelAsyncMethod();
    // The cancel reports before it returns; no event loop runs between the two lines.
    QCOMPARE(done.count(), 1);
    QCOMPARE(status(done), 3);
    // The connection comes up with nothing pending. Wait for it rather than for a fixed
    // time, which a slow machine could outlast so that nothing was checked.
    states.clear();
    // With nothing pending there is no completion event to wait for, so a change of state is the
    // sign that the connection came up.
    QVERIFY(states.wait(10000));
    QVERIFY(!c.Busy());
    // Without this finished() would be content with the event of the cancelled connect.
    done.clear();
    c.Connect();
    QVERIFY(finished(done));
    QCOMPARE(status(done), 0);
    QVERIFY(!c.Busy());
}

void tstFtpClient::directoryOperations()
{
    auto c = connected();
    QVERIFY(c);
    // Runs one operation and returns its status, or -1 when no event comes in time. Each run has
    // its own spy, attached before the call, so an event of an earlier operation cannot be
    // counted.
    auto run = [&](auto signal, const std::function<void()>& call) {
        QSignalSpy spy(c.get(), signal);
        call();
        return finished(spy) ? status(spy) : -1;
    };
    QCOMPARE(run(&clsFtpClient::OnCreateDirectory, [&] { c->CreateDirectory("dir ops"); }), 0);
    // The result is looked up on the server's disk and not taken from the client's word.
    QVERIFY(fs::is_directory(serverRoot() / "dir ops"));
    QCOMPARE(run(&clsFtpClient::OnSetCurrentDirectory, [&] { c->SetCurrentDirectory("dir ops"); }), 0);
    QCOMPARE(run(&clsFtpClient::OnGetCurrentDirectory, [&] { c->GetCurrentDirectory(); }), 0);
    QCOMPARE(c->CurrentDirectory(), QByteArray("/dir ops"));

    writeFile(serverRoot() / "dir ops" / "old.txt", "x");
    QCOMPARE(run(&clsFtpClient::OnRenameFile, [&] { c->RenameFile("old.txt", "new.txt"); }), 0);
    QVERIFY(fs::exists(serverRoot() / "dir ops" / "new.txt"));
    QCOMPARE(run(&clsFtpClient::OnDeleteFile, [&] { c->DeleteFile("new.txt"); }), 0);
    QVERIFY(!fs::exists(serverRoot() / "dir ops" / "new.txt"));

    // A refused command: 16000 + the reply code, the table's text; the record is emptied
    // by the next operation.
    QCOMPARE(run(&clsFtpClient::OnDeleteFile, [&] { c->DeleteFile("missing.txt"); }), 1);
    QCOMPARE(c->LastFtpError().Number, 16550);
    QCOMPARE(c->LastFtpError().Description, QStringLiteral("Requested action not taken."));
    // Going back to the root serves twice: as the next operation it must empty the error record,
    // and the relative name given to RemoveDirectory below is resolved from here.
    QCOMPARE(run(&clsFtpClient::OnSetCurrentDirectory, [&] { c->SetCurrentDirectory("/"); }), 0);
    QCOMPARE(c->LastFtpError().Number, 0);
    QCOMPARE(run(&clsFtpClient::OnRemoveDirectory, [&] { c->RemoveDirectory("dir ops"); }), 0);
    QVERIFY(!fs::exists(serverRoot() / "dir ops"));

    // An empty path does nothing.
    QSignalSpy cwd(c.get(), &clsFtpClient::OnSetCurrentDirectory);
    c->SetCurrentDirectory("");
    QVERIFY(!c->Busy());
    QCOMPARE(cwd.count(), 0);

    QCOMPARE(run(&clsFtpClient::OnQuitSession, [&] { c->QuitSession(); }), 0);
    // The event comes with the reply to the quit; the connection itself closes a little later.
    QTRY_COMPARE(c->FtpSessionState(), 1);
}

// The sizes lie around the default block of 1460 bytes: nothing, one byte, one short of a block,
// exactly one, and one more. The last, 8 MiB, makes 5745 full blocks and a rest of 908 bytes. Each
// size runs in both modes.
void tstFtpClient::transfers_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<int>("size");
    for (bool passive : { true, false })
        for (int size : { 0, 1, 1459, 1460, 1461, 8 << 20 })
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(passive ? "passive" : "active").arg(size)))
                << passive << size;
}

// Sends a file up and fetches it back in the same session, comparing both copies with the original
// bytes.
void tstFtpClient::transfers()
{
    QFETCH(bool, passive);
    QFETCH(int, size);
    QByteArray data(size, Qt::Uninitialized);
    // Seeded from the row, so a row that fails can be run again with the same bytes.
    QRandomGenerator rng(size + passive);
    for (auto& b : data)
        b = char(rng.bounded(256));
    // Size and mode are both in the name, for example t1460p.bin and t1460a.bin, so the rows do
    // not touch each other's files.
    const QByteArray name = QStringLiteral("t%1%2.bin").arg(size).arg(passive ? "p" : "a").toUtf8();
    writeFile(local(name.constData()), data);

    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(passive);
    QSignalSpy up(c.get(), &clsFtpClient::OnUploadFile);
    QSignalSpy progress(c.get(), &clsFtpClient::OnDataTransferProgress);
    c->UploadFile(QByteArray::fromStdString(local(name.constData()).string()), name, 0);
    // The transfer counts as in progress as soon as the call returns, before any byte has moved.
    QVERIFY(c->DataTransferInProgress());
    QVERIFY(finished(up, 60000));
    // The message gathers the whole error record and the last reply, since a bare status would not
    // tell where a transfer broke off.
    QVERIFY2(status(up) == 0,
        qPrintable(QStringLiteral("%1 %2 %3 (%4)")
                       .arg(c->LastFtpError().Number)
                       .arg(c->LastFtpError().Description, c->LastFtpError().Source,
                           QString::fromLatin1(c->LastServerResponse()))));
    QVERIFY(!c->Busy());
    QCOMPARE(sha(readFile(serverRoot() / name.constData())), sha(data));
    // An empty file need not raise a progress event, and last() on an empty spy is not allowed.
    if (size > 0)
        QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(size));

    const fs::path back = local((name + ".back").constData());
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    // Cleared so that last() below speaks of the download and not of the upload before it.
    progress.clear();
    // With true the local file is written from the start; with false a download goes on from the
    // size the file already has, as resumeDownload() shows.
    c->DownloadFile(name, QByteArray::fromStdString(back.string()), true);
    QVERIFY(finished(down, 60000));
    QCOMPARE(status(down), 0);
    QCOMPARE(sha(readFile(back)), sha(data));
    if (size > 0)
        QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(size));
    fs::remove(back);
    fs::remove(serverRoot() / name.constData());
}

void tstFtpClient::uploadProgressPerBlock()
{
    writeFile(local("blocks.bin"), QByteArray(3000, 'b'));
    writeFile(local("tail.bin"), QByteArray("0123456789"));
    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    QSignalSpy up(c.get(), &clsFtpClient::OnUploadFile);
    QSignalSpy progress(c.get(), &clsFtpClient::OnDataTransferProgress);
    c->UploadFile(QByteArray::fromStdString(local("blocks.bin").string()), "blocks.bin", 0);
    QVERIFY(finished(up));
    QCOMPARE(status(up), 0);
    QList<qlonglong> seen;
    for (const auto& p : progress)
        seen << p.at(0).toLongLong();
    // Progress is the running total after each block: 1460, then 2920, then 3000 with a last block
    // of 80 bytes.
    QCOMPARE(seen, (QList<qlonglong> { 1460, 2920, 3000 }));

    // A later start position: REST, then only the rest of the file.
    writeFile(serverRoot() / "tail.bin", "01234");
    up.clear();
    // The server holds the first five bytes, so the start position 5 leaves 56789 to send. A wrong
    // offset would show as a gap or a repetition in the file compared below.
    c->UploadFile(QByteArray::fromStdString(local("tail.bin").string()), "tail.bin", 5);
    QVERIFY(finished(up));
    QCOMPARE(status(up), 0);
    QCOMPARE(readFile(serverRoot() / "tail.bin"), QByteArray("0123456789"));
}

// The upload reads its file through the source reader: after the last byte it tells how the
// file stood, whatever happened to it while it was sent (here, after its first block went
// out); a file cut short sends what it held.
void tstFtpClient::uploadTellsHowTheFileStood_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<int>("state");
    QTest::addColumn<qsizetype>("sent"); // bytes the server holds
    QTest::newRow("unchanged") << QByteArray() << int(platform::SourceState::Unchanged) << qsizetype(200000);
    QTest::newRow("rewritten in place") << QByteArray("rewrite") << int(platform::SourceState::Changed)
                                        << qsizetype(200000);
    QTest::newRow("appended to") << QByteArray("append") << int(platform::SourceState::Grew) << qsizetype(200000);
    // The cut to 100000 bytes comes after the first block went out, so the reading meets an early
    // end of file. The upload still succeeds, with the bytes that were there.
    QTest::newRow("cut short") << QByteArray("truncate") << int(platform::SourceState::Changed) << qsizetype(100000);
}

// Changes the local file from inside the first progress event, lets the upload finish and then
// compares LastUploadState() with the kind of change made.
void tstFtpClient::uploadTellsHowTheFileStood()
{
    QFETCH(QByteArray, change);
    QFETCH(int, state);
    QFETCH(qsizetype, sent);
    const fs::path path = local("changing.bin");
    const QByteArray data(200000, 'a');
    writeFile(path, data);
    // An earlier time, so that a change in the same clock tick still shows.
    const timespec earlier[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    // Both the access time and the modification time are set back.
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), earlier, 0), 0);
    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    bool changed = false;
    QObject::connect(c.get(), &clsFtpClient::OnDataTransferProgress, c.get(), [&] {
        // The event comes once per block, but the file is to be changed a single time; exchange
        // returns true from the second event on.
        if (std::exchange(changed, true))
            return;
        // Opened without O_TRUNC or O_CREAT, so the file keeps its contents and identity and is
        // changed in place.
        const int fd = ::open(path.c_str(), O_WRONLY | (change == "append" ? O_APPEND : 0));
        // Offset 150000 lies far behind the first block, so the two new bytes are still ahead of
        // the reader and reach the server.
        if (change == "rewrite")
            QCOMPARE(::pwrite(fd, "XY", 2, 150000), ssize_t(2));
        else if (change == "append")
            QCOMPARE(::write(fd, "more", 4), ssize_t(4));
        else if (change == "truncate")
            QCOMPARE(::ftruncate(fd, 100000), 0);
        ::close(fd);
    });
    QSignalSpy up(c.get(), &clsFtpClient::OnUploadFile);
    c->UploadFile(QByteArray::fromStdString(path.string()), "changing.bin", 0);
    QVERIFY(finished(up));
    QCOMPARE(status(up), 0);
    QVERIFY(changed);
    QCOMPARE(int(c->LastUploadState().state), state);
    QCOMPARE(c->LastUploadState().size, uint64_t(data.size())); // the size the reading began with
    const QByteArray held = readFile(serverRoot() / "changing.bin");
    // In the append row the four extra bytes are not sent: the upload stops at the 200000 bytes it
    // began with.
    QCOMPARE(held.size(), sent);
    // A rewritten file arrives with its two changed bytes, which leaves 199998 of the 200000
    // letters.
    QCOMPARE(held.count('a'), change == "rewrite" ? sent - 2 : sent);
    fs::remove(serverRoot() / "changing.bin");
}

// A download into an existing partial file must ask the server for the missing part alone and
// append it.
void tstFtpClient::resumeDownload()
{
    QByteArray data(100000, Qt::Uninitialized);
    // The pattern repeats every 253 bytes, and 40000 is not a multiple of that. Data sent from the
    // start instead of from the partial file's end would therefore not fit: position 0 holds 0,
    // position 40000 holds 182.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 253);
    writeFile(serverRoot() / "resume.bin", data);
    const fs::path part = local("resume.part");
    writeFile(part, data.left(40000)); // what an interrupted download left

    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    QSignalSpy progress(c.get(), &clsFtpClient::OnDataTransferProgress);
    QSignalSpy protocol(c.get(), &clsFtpClient::SessionProtocolMessage);
    c->DownloadFile("resume.bin", QByteArray::fromStdString(part.string()), false);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 0);
    QCOMPARE(readFile(part), data);
    // Progress counts the bytes already on disk, so even the first event is above 40000.
    QVERIFY(progress.first().at(0).toLongLong() > 40000);
    // The restart position sent to the server must equal the size of the partial file.
    bool sentRest = false;
    for (const auto& m : protocol)
        sentRest |= m.at(0).toString() == QStringLiteral("REST 40000");
    QVERIFY(sentRest);
}

// Sparse files of 5 GiB: resume, start position and listed size all beyond 32 bits,
// without moving gigabytes.
void tstFtpClient::offsetsBeyond4GiB()
{
    // 5368709120 bytes. Cut to 32 bits this would become 1073741824, so a narrow offset anywhere
    // on the way gives a visibly wrong size or position.
    const int64_t big = 5LL << 30;
    // Resizing an empty file leaves a hole that takes no room on most file systems. The tail is
    // then appended, so the file ends at exactly big bytes with known contents.
    auto sparse = [&](const fs::path& path, const QByteArray& tail) {
        writeFile(path, QByteArray());
        fs::resize_file(path, uintmax_t(big - tail.size()));
        QFile f(QString::fromStdString(path.string()));
        QVERIFY(f.open(QIODevice::Append));
        f.write(tail);
    };
    fs::create_directories(serverRoot() / "huge");
    sparse(serverRoot() / "huge" / "huge.bin", "0123456789");
    const fs::path part = local("huge.part");
    writeFile(part, QByteArray());
    // The partial file lacks just the last ten bytes, so the resumed download moves ten bytes and
    // no more.
    fs::resize_file(part, uintmax_t(big - 10));

    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    QSignalSpy cwd(c.get(), &clsFtpClient::OnSetCurrentDirectory);
    // The file sits alone in its folder, so the listing at the end has a single entry.
    c->SetCurrentDirectory("huge");
    QVERIFY(finished(cwd));
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    QSignalSpy progress(c.get(), &clsFtpClient::OnDataTransferProgress);
    c->DownloadFile("huge.bin", QByteArray::fromStdString(part.string()), false);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 0);
    QCOMPARE(int64_t(fs::file_size(part)), big);
    // Progress, too, is the position in the whole file and needs more than 32 bits.
    QCOMPARE(progress.last().at(0).toLongLong(), big);
    {
        QFile f(QString::fromStdString(part.string()));
        QVERIFY(f.open(QIODevice::ReadOnly) && f.seek(big - 10));
        QCOMPARE(f.readAll(), QByteArray("0123456789"));
    }
    // Removed before the upload part, which works with a source file of its own.
    fs::remove(part);

    const fs::path source = local("huge.src");
    sparse(source, "abcdefghij");
    QSignalSpy up(c.get(), &clsFtpClient::OnUploadFile);
    // The offset applies on both sides: reading starts ten bytes before the end of the source, and
    // the server writes there. The digits at the end of the remote file must turn into letters.
    c->UploadFile(QByteArray::fromStdString(source.string()), "huge.bin", big - 10);
    QVERIFY(finished(up));
    QCOMPARE(status(up), 0);
    fs::remove(source);
    {
        QFile f(QString::fromStdString((serverRoot() / "huge" / "huge.bin").string()));
        QVERIFY(f.open(QIODevice::ReadOnly) && f.seek(big - 10));
        QCOMPARE(f.readAll(), QByteArray("abcdefghij"));
    }

    QSignalSpy list(c.get(), &clsFtpClient::OnEnumFiles);
    c->EnumFiles();
    QVERIFY(finished(list));
    QCOMPARE(status(list), 0);
    // Item() counts from 1.
    QCOMPARE(c->CurrentDirectoryFiles()->Item(1)->FileSize, big);
    fs::remove_all(serverRoot() / "huge");
}

// Reads one folder in both modes and checks the parsed entries: names with spaces, the folder
// flag, a size and an old date. In active mode it also follows the port numbers the client offers.
void tstFtpClient::listing()
{
    const fs::path dir = serverRoot() / "listing";
    fs::create_directories(dir / "sub folder");
    writeFile(dir / "a file.txt", QByteArray(1234, 'a'));
    writeFile(dir / "old.bin", "old");
    utimbuf times { 978350400, 978350400 }; // 1 January 2001, 12:00 UTC
    QCOMPARE(::utime((dir / "old.bin").c_str(), &times), 0);

    for (bool passive : { true, false }) {
        auto c = connected();
        QVERIFY(c);
        c->setPassiveMode(passive);
        QSignalSpy cwd(c.get(), &clsFtpClient::OnSetCurrentDirectory);
        c->SetCurrentDirectory("listing");
        QVERIFY(finished(cwd));
        QSignalSpy list(c.get(), &clsFtpClient::OnEnumFiles);
        c->EnumFiles();
        QVERIFY(finished(list));
        QCOMPARE(status(list), 0);
        const clsFtpFiles* files = c->CurrentDirectoryFiles();
        QVERIFY(files);
        // The folder and the two files, with no entries for the folder itself or its parent.
        QCOMPARE(files->Count(), 3);
        // Sorted by name, because the test does not rely on the order in which the server lists
        // the entries.
        QMap<QByteArray, std::shared_ptr<clsFtpFile>> byName;
        for (const auto& f : *files)
            byName.insert(f->Filename, f);
        // value() gives a null pointer for a name that is not there, so each entry is tested
        // before it is used.
        QVERIFY(byName.value("sub folder") && byName.value("sub folder")->IsDirectory);
        QVERIFY(byName.value("a file.txt") && !byName.value("a file.txt")->IsDirectory);
        QCOMPARE(byName.value("a file.txt")->FileSize, int64_t(1234));
        QVERIFY(byName.value("old.bin"));
        // Just the year is compared. Noon UTC on 1 January falls on the 1st or 2nd in any time
        // zone, so the year holds wherever the test runs.
        QCOMPARE(Formats::fromDateValue(byName.value("old.bin")->LastWriteTime).date().year(), 2001);
        QVERIFY(c->CurrentDirectoryListing().contains("a file.txt"));
        if (passive)
            continue;
        // Active mode: the first PORT offers 20000..40001, each later one the next port.
        QSignalSpy protocol(c.get(), &clsFtpClient::SessionProtocolMessage);
        // The client has already offered one port for the listing above, before this spy existed.
        // The two recorded here are its second and third.
        for (int i = 0; i < 2; ++i) {
            list.clear();
            c->EnumFiles();
            QVERIFY(finished(list));
            QCOMPARE(status(list), 0);
        }
        QList<int> ports;
        for (const auto& m : protocol) {
            const QString text = m.at(0).toString();
            if (text.startsWith(QStringLiteral("PORT "))) {
                const QStringList p = text.mid(5).split(QLatin1Char(','));
                // PORT carries four address numbers and then the port as high and low byte: 78,32
                // stands for 78 * 256 + 32 = 20000.
                ports << p[4].toInt() * 256 + p[5].toInt();
            }
        }
        QCOMPARE(ports.size(), 2);
        // The upper limit is 40002 because this is the second port: one above a first one of at
        // most 40001.
        QVERIFY(ports[0] >= 20000 && ports[0] <= 40002);
        QCOMPARE(ports[1], ports[0] + 1);
    }
}

// Without a session an operation reports failure before its call returns and leaves the client
// idle, so no event loop is run here.
void tstFtpClient::notConnected()
{
    clsFtpClient c;
    QSignalSpy cwd(&c, &clsFtpClient::OnSetCurrentDirectory);
    c.SetCurrentDirectory("somewhere");
    QCOMPARE(cwd.count(), 1); // at once, not after a time-out
    QCOMPARE(status(cwd), 1);
    // FailureReason is a global text next to the client's own error record.
    QCOMPARE(FailureReason, QStringLiteral("The connection is not established"));
    QVERIFY(!c.Busy());
    QSignalSpy up(&c, &clsFtpClient::OnUploadFile);
    c.UploadFile("/etc/hostname", "x", 0);
    QCOMPARE(status(up), 1);
}

// A line break ends a command in FTP, so a name containing one would reach the server as two
// commands. Such an argument has to be turned down before anything is sent, as does one with a NUL
// byte.
void tstFtpClient::argumentWithLineBreak()
{
    writeFile(serverRoot() / "victim.txt", "keep me");
    auto c = connected();
    QVERIFY(c);
    QSignalSpy protocol(c.get(), &clsFtpClient::SessionProtocolMessage);
    QSignalSpy del(c.get(), &clsFtpClient::OnDeleteFile);
    c->DeleteFile("x\r\nDELE victim.txt");
    // Read without waiting: the refusal is reported before DeleteFile returns.
    QCOMPARE(status(del), 1);
    QCOMPARE(c->LastFtpError().Number, 5);
    QVERIFY(!FailureReason.isEmpty());
    QCOMPARE(protocol.count(), 0); // nothing sent
    QSignalSpy mkd(c.get(), &clsFtpClient::OnCreateDirectory);
    // The length is given because a plain C string would end at the NUL byte and the test would
    // pass a harmless name.
    c->CreateDirectory(QByteArray("a\0b", 3));
    QCOMPARE(status(mkd), 1);
    // The session is still usable and the file untouched.
    QSignalSpy pwd(c.get(), &clsFtpClient::OnGetCurrentDirectory);
    c->GetCurrentDirectory();
    QVERIFY(finished(pwd));
    QCOMPARE(status(pwd), 0);
    QVERIFY(fs::exists(serverRoot() / "victim.txt"));
}

// The failure to open the local file ends the upload with status 1, and neither side is left with
// a new file.
void tstFtpClient::uploadOfMissingFile()
{
    auto c = connected();
    QVERIFY(c);
    const fs::path missing = local("not-there.bin");
    QSignalSpy up(c.get(), &clsFtpClient::OnUploadFile);
    c->UploadFile(QByteArray::fromStdString(missing.string()), "not-there.bin", 0);
    QVERIFY(finished(up));
    QCOMPARE(status(up), 1);
    QCOMPARE(c->LastFtpError().Number, 53);
    QVERIFY(c->LastFtpError().Description.startsWith(QStringLiteral("clsFtpClient.OpenLocalFileForUpload failed: ")));
    QVERIFY(!fs::exists(missing)); // never created
    QVERIFY(!fs::exists(serverRoot() / "not-there.bin"));
    QVERIFY(!c->Busy());
}

// The server refuses the transfer, and no local file may remain from the attempt.
void tstFtpClient::failedDownloadRemovesPartialFile()
{
    auto c = connected();
    QVERIFY(c);
    const fs::path target = local("missing.down");
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    c->DownloadFile("no such file", QByteArray::fromStdString(target.string()), true);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 1);
    // 16000 plus the reply code 550.
    QCOMPARE(c->LastFtpError().Number, 16550);
    QVERIFY(!fs::exists(target));
}

// A local path that leads through a file: the download fails with "Path not found" from
// OpenLocalFile, reported by the handler that opened it (the data connection's in passive
// mode, the reply to PORT in active mode).
void tstFtpClient::downloadIntoPathThroughFile_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QString>("source");
    QTest::newRow("passive") << true << "clsFtpClient.m_objDataSocket_OnConnect";
    QTest::newRow("active") << false << "clsFtpClient.m_objControlSocket_OnDataArrival";
}

void tstFtpClient::downloadIntoPathThroughFile()
{
    QFETCH(bool, passive);
    QFETCH(QString, source);
    writeFile(serverRoot() / "through.bin", "data");
    // An ordinary file whose path is used as a folder further down, so that opening plain/x.bin
    // cannot succeed.
    writeFile(local("plain"), "a file, not a folder");
    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(passive);
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    c->DownloadFile("through.bin", QByteArray::fromStdString((local("plain") / "x.bin").string()), true);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 1);
    QCOMPARE(c->LastFtpError().Number, 76);
    QCOMPARE(c->LastFtpError().Description, QStringLiteral("clsFtpClient.OpenLocalFile failed: Path not found"));
    QCOMPARE(c->LastFtpError().Source, source);
    QVERIFY(!c->Busy());
    // The file that stood in the way keeps its contents.
    QCOMPARE(readFile(local("plain")), QByteArray("a file, not a folder"));
    fs::remove(serverRoot() / "through.bin");
}

void tstFtpClient::cancelDuringDownload()
{
    // Large enough that the transfer is still running when the first progress event arrives.
    QByteArray data(8 << 20, 'c');
    writeFile(serverRoot() / "big.bin", data);
    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    const fs::path target = local("big.cancelled");
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    connect(c.get(), &clsFtpClient::OnDataTransferProgress, c.get(), [&](int64_t) {
        // The check keeps a progress event that comes after the cancel from cancelling again.
        if (c->DataTransferInProgress())
            c->CancelAsyncMethod();
    });
    c->DownloadFile("big.bin", QByteArray::fromStdString(target.string()), true);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 3);
    QVERIFY(!c->Busy());
    // A cancelled download takes its partial file away with it.
    QVERIFY(!fs::exists(target));
    // The late reply of the cancelled RETR is not taken for the next command's.
    QSignalSpy pwd(c.get(), &clsFtpClient::OnGetCurrentDirectory);
    c->GetCurrentDirectory();
    QVERIFY(finished(pwd));
    // Success here also shows that the control connection survived the cancel.
    QCOMPARE(status(pwd), 0);
    QCOMPARE(c->CurrentDirectory(), QByteArray("/"));
}

// A holder cancels an upload from its progress event and starts the next upload from the
// cancellation event: the blocks of the abandoned upload stop, and the new one runs whole.
void tstFtpClient::newUploadInsideCancelledOne()
{
    writeFile(local("first.bin"), QByteArray(8 << 20, '1'));
    const QByteArray second(100000, '2');
    writeFile(local("second.bin"), second);
    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    QList<int> results;
    bool cancelled = false;
    connect(c.get(), &clsFtpClient::OnDataTransferProgress, c.get(), [&](int64_t) {
        // The second upload raises the same progress event, and the flag keeps it from being
        // cancelled as well.
        if (!cancelled) {
            cancelled = true;
            c->CancelAsyncMethod();
        }
    });
    connect(c.get(), &clsFtpClient::OnUploadFile, c.get(), [&](int32_t result) {
        results << result;
        // The next upload begins while the client is still delivering the cancel event, so its
        // state has to be cleared before that event goes out.
        if (result == 3)
            c->UploadFile(QByteArray::fromStdString(local("second.bin").string()), "second.bin", 0);
    });
    c->UploadFile(QByteArray::fromStdString(local("first.bin").string()), "first.bin", 0);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 20000);
    // Exactly one event per upload, the cancelled one first.
    QCOMPARE(results, (QList<int> { 3, 0 }));
    QCOMPARE(readFile(serverRoot() / "second.bin"), second);
    QVERIFY(!c->Busy());
    fs::remove(serverRoot() / "first.bin");
    fs::remove(serverRoot() / "second.bin");
}

// Closing the control connection during a download ends it without its event and closes
// the data connection and the partial local file too.
void tstFtpClient::closeControlConnectionDuringDownload()
{
    writeFile(serverRoot() / "closed.bin", QByteArray(8 << 20, 'k'));
    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    const fs::path target = local("closed.part");
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    int64_t seen = 0;
    connect(c.get(), &clsFtpClient::OnDataTransferProgress, c.get(), [&](int64_t bytes) {
        // seen is still 0 at the first event, so the close is requested then and not repeated.
        if (!seen)
            c->CloseControlConnection();
        seen = bytes;
    });
    c->DownloadFile("closed.bin", QByteArray::fromStdString(target.string()), true);
    QTRY_VERIFY(seen > 0);
    QVERIFY(!c->Busy());
    QVERIFY(!c->DataTransferInProgress());
    QVERIFY(!fs::exists(target));
    QTRY_COMPARE(c->FtpSessionState(), 1); // the server saw the close
    const int64_t atClose = seen;
    // Gives data still on its way 200 ms to arrive, so that the next comparison can notice it.
    QTest::qWait(200);
    QCOMPARE(seen, atClose); // no byte arrives after the close
    // Closing the connection is not a completion, so OnDownloadFile must stay silent.
    QCOMPARE(down.count(), 0);
    fs::remove(serverRoot() / "closed.bin");
}

// The reply to a cancelled command arrives either with nothing pending or after the next
// command has been sent; either way the next command gets its own reply.
void tstFtpClient::lateReplyOfCancelledCommand_data()
{
    QTest::addColumn<bool>("waitForReply");
    QTest::newRow("reply in before the next command") << true;
    QTest::newRow("next command at once") << false;
}

// Both rows must end in the same order of messages. When the next command is issued at once, the
// client holds it back until the reply to the cancelled one has come in.
void tstFtpClient::lateReplyOfCancelledCommand()
{
    QFETCH(bool, waitForReply);
    auto c = connected();
    QVERIFY(c);
    QSignalSpy cwd(c.get(), &clsFtpClient::OnSetCurrentDirectory);
    c->SetCurrentDirectory("/");
    c->CancelAsyncMethod(); // before the 250 has arrived
    // The cancel reports at once, so the status is read without waiting.
    QCOMPARE(status(cwd), 3);
    QSignalSpy protocol(c.get(), &clsFtpClient::SessionProtocolMessage);
    if (waitForReply)
        QTRY_VERIFY(!protocol.isEmpty()); // the 250 arrives with nothing pending
    QSignalSpy pwd(c.get(), &clsFtpClient::OnGetCurrentDirectory);
    c->GetCurrentDirectory();
    QVERIFY(finished(pwd, 5000));
    QCOMPARE(status(pwd), 0);
    // One event and no more: the reply to the cancelled command must not produce one of its own.
    QCOMPARE(pwd.count(), 1);
    QCOMPARE(c->CurrentDirectory(), QByteArray("/"));
    QStringList seen;
    for (const auto& message : protocol)
        seen << message.at(0).toString().left(3);
    // Messages cover both directions, and three characters are enough to tell them: the old 250
    // comes first, then PWD goes out, then its own 257 arrives.
    QCOMPARE(seen, (QStringList { QStringLiteral("250"), QStringLiteral("PWD"), QStringLiteral("257") }));
}

// A download that fails on the client's side (the local disk is full) leaves the server's
// reply to RETR on its way; it must not be taken for the next command's reply.
void tstFtpClient::lateReplyOfFailedTransfer()
{
    // The device refuses each write with a full disk, which gives this failure without filling a
    // real one.
    if (!fs::exists("/dev/full"))
        QSKIP("no /dev/full on this system");
    // Several megabytes, so that the server is still sending when the first local write fails.
    writeFile(serverRoot() / "full.bin", QByteArray(4 << 20, 'f'));
    auto c = connected();
    QVERIFY(c);
    c->setPassiveMode(true);
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    c->DownloadFile("full.bin", "/dev/full", false); // resumed: the device is only written
    QVERIFY(finished(down));
    QCOMPARE(status(down), 1);
    QCOMPARE(c->LastFtpError().Number, 61);
    // The write failed in the data handler, not in opening the file.
    QCOMPARE(c->LastFtpError().Description, QStringLiteral("Disk full"));
    QCOMPARE(c->LastFtpError().Source, QStringLiteral("clsFtpClient.m_objDataSocket_OnDataArrival"));
    QVERIFY(!c->Busy());
    QSignalSpy pwd(c.get(), &clsFtpClient::OnGetCurrentDirectory);
    c->GetCurrentDirectory();
    QVERIFY(finished(pwd));
    QCOMPARE(status(pwd), 0);
    QCOMPARE(c->CurrentDirectory(), QByteArray("/"));
    QCOMPARE(pwd.count(), 1);
    fs::remove(serverRoot() / "full.bin");
}

void tstFtpClient::busyGuards()
{
    // Records the message boxes the client shows, so their texts can be compared and nobody has to
    // answer them.
    platform::ScriptedMsgBox boxes;
    auto c = connected();
    QVERIFY(c);
    c->setTimeOut(5);
    // No event loop runs before the calls below, so this command stays pending and each of them
    // finds the client busy.
    c->SetCurrentDirectory("/");
    QVERIFY(c->Busy());
    c->RemoveDirectory("x");
    c->CreateDirectory("x");
    // A refused CreateDirectory shows no box and leaves its message in FailureReason.
    QCOMPARE(FailureReason, QStringLiteral("Could not write to FTP.  Check username and password."));
    c->EnumFiles();
    // Three calls were refused but two boxes shown, for RemoveDirectory and EnumFiles.
    QCOMPARE(int(boxes.shown().size()), 2);
    QCOMPARE(boxes.shown()[0].prompt, QStringLiteral("Error 16007: Remove Directory Failed"));
    QCOMPARE(boxes.shown()[1].prompt, QStringLiteral("Error 16007: FTP Enumerate File failed"));
    // Attached after the refused calls and still in time, which shows that they did not disturb
    // the pending command.
    QSignalSpy cwd(c.get(), &clsFtpClient::OnSetCurrentDirectory);
    QVERIFY(finished(cwd));
    QCOMPARE(status(cwd), 0);
    // CloseControlConnection ends a pending operation without its event.
    QSignalSpy pwd(c.get(), &clsFtpClient::OnGetCurrentDirectory);
    c->GetCurrentDirectory();
    c->CloseControlConnection();
    // Straight after the call the state is the idle 0; it turns to 1 once the connection has
    // really closed.
    QCOMPARE(c->FtpSessionState(), 0);
    QTRY_COMPARE(c->FtpSessionState(), 1);
    QCOMPARE(pwd.count(), 0);
}

// A holder may drop the client inside any of its completion or progress events; the
// client must not touch itself afterwards (AddressSanitizer reports it if it does).
void tstFtpClient::deletedInsideEvent_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("passive");
    // Eight events in two modes make sixteen rows, and the two below need a server that refuses or
    // keeps silent.
    for (const char* e : { "OnConnect", "OnDeleteFile", "OnEnumFiles", "OnDownloadFile", "OnUploadFile",
             "upload progress", "download progress", "listing progress" })
        for (bool passive : { true, false })
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(e, passive ? "passive" : "active")))
                << QString::fromLatin1(e) << passive;
    QTest::newRow("OnConnect refused") << QStringLiteral("refused") << true;
    QTest::newRow("OnSetCurrentDirectory timed out") << QStringLiteral("timed out") << true;
}

// Creates a client, hooks the event of the row to a deletion of that client, starts the matching
// operation and waits until the client is gone.
void tstFtpClient::deletedInsideEvent()
{
    QFETCH(QString, event);
    QFETCH(bool, passive);
    writeFile(serverRoot() / "gone.bin", QByteArray(300000, 'g'));
    writeFile(local("gone.src"), QByteArray(300000, 's'));

    // Made for every row but started just for the time-out; the other rows use the real server or
    // a closed port.
    Peer silent(QStringLiteral("ftp_scripted.py"), { QStringLiteral("silent") });
    quint16 port = m_server->port();
    if (event == QLatin1String("refused")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort(); // closed again when the probe goes
    } else if (event == QLatin1String("timed out")) {
        QVERIFY2(silent.start(), qPrintable(silent.errorText()));
        port = silent.port();
    }

    // A bare pointer, because the client is to be deleted from inside its own event and no owner
    // may delete it again.
    auto* c = new clsFtpClient;
    c->setFtpServer(QStringLiteral("127.0.0.1"));
    c->setRemotePort(port);
    c->setUsername("tester");
    c->setPassword("s3cret");
    c->setPassiveMode(passive);
    // Turns null when the client is destroyed, which both guards drop() and marks the end of the
    // test.
    QPointer<clsFtpClient> alive(c);
    // More than one event may lead here, and the client must be deleted once.
    auto drop = [&] {
        if (alive)
            delete c;
    };
    // The handler takes any number of arguments, so one helper serves events with different
    // signatures.
    auto dropOn = [&](auto signal) { connect(c, signal, this, [&](auto...) { drop(); }); };
    const bool progress = event.endsWith(QLatin1String("progress"));
    if (event == QLatin1String("OnConnect") || event == QLatin1String("refused")) {
        dropOn(&clsFtpClient::OnConnect);
        c->Connect();
    } else {
        // The other events need a session, so the login has to succeed before anything is hooked.
        QSignalSpy login(c, &clsFtpClient::OnConnect);
        c->Connect();
        QVERIFY(finished(login));
        QCOMPARE(status(login), 0);
        // In the progress rows the completion event is left unhooked, so the deletion has to
        // happen in the middle of the transfer.
        if (progress)
            dropOn(&clsFtpClient::OnDataTransferProgress);
        if (event == QLatin1String("timed out")) {
            // Set after the login, so that the short limit applies to the silent command and not
            // to the connection.
            c->setTimeOut(1);
            dropOn(&clsFtpClient::OnSetCurrentDirectory);
            c->SetCurrentDirectory("x");
        } else if (event == QLatin1String("OnDeleteFile")) {
            dropOn(&clsFtpClient::OnDeleteFile);
            // The file does not exist, but a refused command raises the same event as a successful
            // one.
            c->DeleteFile("not there");
        } else if (event == QLatin1String("OnEnumFiles") || event.startsWith(QLatin1String("listing"))) {
            if (!progress)
                dropOn(&clsFtpClient::OnEnumFiles);
            c->EnumFiles();
        } else if (event == QLatin1String("OnDownloadFile") || event.startsWith(QLatin1String("download"))) {
            if (!progress)
                dropOn(&clsFtpClient::OnDownloadFile);
            c->DownloadFile("gone.bin", QByteArray::fromStdString(local("gone.down").string()), true);
        } else {
            if (!progress)
                dropOn(&clsFtpClient::OnUploadFile);
            c->UploadFile(QByteArray::fromStdString(local("gone.src").string()), "gone.up", 0);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
    QTest::qWait(300); // notifications still on their way find no client
    // fs::remove does not complain about a missing file, so rows that made none can pass here too.
    fs::remove(local("gone.down"));
    fs::remove(serverRoot() / "gone.up");
}

// --- misbehaving servers ------------------------------------------------------------------

void tstFtpClient::splitReplies()
{
    auto c = connectedToScripted("split");
    QVERIFY(c);
    // The directory is known after login, without a command from the test.
    QCOMPARE(c->CurrentDirectory(), QByteArray("/"));
    // The lines of the greeting are joined by CR LF, without their reply codes.
    QCOMPARE(c->FtpServerMessage(), QByteArray("Hello\r\nMore text"));
    // Reading the message empties it, so a second call returns nothing.
    QCOMPARE(c->FtpServerMessage(), QByteArray());
}

// The data connection ends before the server's final reply is in. The download may be reported
// just once that reply has arrived, and the listing afterwards must still get its own.
void tstFtpClient::late226()
{
    auto c = connectedToScripted("late226");
    QVERIFY(c);
    c->setPassiveMode(true);
    const fs::path target = local("late.bin");
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    QSignalSpy states(c.get(), &clsFtpClient::OnStateChange);
    c->DownloadFile("f", QByteArray::fromStdString(target.string()), true);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 0);
    QCOMPARE(readFile(target).size(), 3000);
    // Ended only after the 226: the last reply seen is that 226.
    QVERIFY(c->LastServerResponse().startsWith("226"));

    QSignalSpy list(c.get(), &clsFtpClient::OnEnumFiles);
    c->EnumFiles();
    QVERIFY(finished(list));
    QCOMPARE(status(list), 0);
    QCOMPARE(c->CurrentDirectoryFiles()->Count(), 2);
    // Counted from 1, so this is the second entry; its name keeps the space.
    QCOMPARE(c->CurrentDirectoryFiles()->Item(2)->Filename, QByteArray("file one.bin"));
}

// A closed data connection is not yet success. The final reply decides, and with a 426 the
// download fails and its partial file goes.
void tstFtpClient::dataCloseThen426()
{
    auto c = connectedToScripted("abort426");
    QVERIFY(c);
    c->setPassiveMode(true);
    const fs::path target = local("aborted.bin");
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    c->DownloadFile("f", QByteArray::fromStdString(target.string()), true);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 1);
    // 16000 plus the reply code 426.
    QCOMPARE(c->LastFtpError().Number, 16426);
    QCOMPARE(c->LastFtpError().Description, QStringLiteral("Connection closed; transfer aborted."));
    QVERIFY(!fs::exists(target));
}

// The reply to PASV names a foreign address. The client takes the data connection to the host it
// is already talking to, so the download still succeeds.
void tstFtpClient::pasvNamesAnotherAddress()
{
    auto c = connectedToScripted("pasvother");
    QVERIFY(c);
    c->setPassiveMode(true);
    // Shorter than the default of 60, so a client that tried the foreign address would fail soon
    // instead of holding up the run.
    c->setTimeOut(5);
    const fs::path target = local("pasv.bin");
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    c->DownloadFile("f", QByteArray::fromStdString(target.string()), true);
    QVERIFY(finished(down));
    QCOMPARE(status(down), 0); // connected to the control peer, not to 10.9.8.7
    QCOMPARE(readFile(target).size(), 3000);
}

void tstFtpClient::silentServerTimesOut()
{
    auto c = connectedToScripted("silent");
    QVERIFY(c);
    // One second. It is set after the login, which this server does answer.
    c->setTimeOut(1);
    QSignalSpy cwd(c.get(), &clsFtpClient::OnSetCurrentDirectory);
    QElapsedTimer t;
    t.start();
    c->SetCurrentDirectory("x");
    QVERIFY(finished(cwd, 10000));
    QCOMPARE(status(cwd), 2);
    QCOMPARE(cwd.count(), 1);
    // Well above the one second allowed and far below the default, so it shows that the new limit
    // was used.
    QVERIFY(t.elapsed() < 5000);
    QVERIFY(!c->Busy());
    // A time-out does not just end the command, it ends the session.
    QCOMPARE(c->FtpSessionState(), 1);
    // The ended session refuses the next operation at once.
    QSignalSpy pwd(c.get(), &clsFtpClient::OnGetCurrentDirectory);
    c->GetCurrentDirectory();
    // Read without waiting, as for a client that was never connected.
    QCOMPARE(status(pwd), 1);
}

// In active mode the client listens, and another host could connect to that port first. A
// connection from an address other than the server's must not deliver data, so the download ends
// without success.
void tstFtpClient::activeConnectionFromAnotherAddress()
{
    auto c = connectedToScripted("activepeer");
    QVERIFY(c);
    c->setPassiveMode(false);
    c->setTimeOut(2);
    const fs::path target = local("active.bin");
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    QSignalSpy progress(c.get(), &clsFtpClient::OnDataTransferProgress);
    c->DownloadFile("f", QByteArray::fromStdString(target.string()), true);
    QVERIFY(finished(down, 15000));
    // Failure or time-out are both accepted; what matters is that it is not a success.
    QVERIFY(status(down) != 0);
    QCOMPARE(progress.count(), 0); // no byte taken from the stranger
    QVERIFY(!fs::exists(target));
}

// A reply too long to take: the operation fails with the reply reader's failure, and the
// session, whose replies can no longer be told apart, ends.
void tstFtpClient::overlongReply()
{
    auto c = connectedToScripted("longreply");
    QVERIFY(c);
    QSignalSpy cwd(c.get(), &clsFtpClient::OnSetCurrentDirectory);
    c->SetCurrentDirectory("x");
    QVERIFY(finished(cwd));
    QCOMPARE(status(cwd), 1);
    // The bare base of 16000, with no reply code added.
    QCOMPARE(c->LastFtpError().Number, 16000);
    QCOMPARE(c->LastFtpError().Description,
        QStringLiteral("clsFtpClient.GetResponseCode failed: The server's reply is too long."));
    QCOMPARE(c->LastFtpError().Source, QStringLiteral("clsFtpClient.m_objControlSocket_OnDataArrival"));
    // The session is already over when the event has been delivered, so no retry is needed.
    QCOMPARE(c->FtpSessionState(), 1);
    QVERIFY(!c->Busy());
}

// A server answers commands while a transfer runs and sends the transfer's final reply only
// when it notices the data connection end, which may be after it has answered a command
// sent meanwhile. After a transfer is given up (cancelled, or failed on the local side),
// the next command must not be answered by that late reply.
void tstFtpClient::transferReplyAfterNextCommand_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    // The row exists just where the device does, so the cancelled row runs on other systems too.
    if (fs::exists("/dev/full"))
        QTest::newRow("local disk full") << false;
}

// Gives up a download in one of two ways, sends PWD straight away and checks that the server's
// late reply is assigned to the abandoned transfer.
void tstFtpClient::transferReplyAfterNextCommand()
{
    QFETCH(bool, cancel);
    auto c = connectedToScripted("lateabort");
    QVERIFY(c);
    c->setPassiveMode(true);
    // A bound for the test: a final reply that is lost would end in a time-out.
    c->setTimeOut(10);
    if (cancel)
        connect(c.get(), &clsFtpClient::OnDataTransferProgress, c.get(), [&](int64_t) {
            if (c->DataTransferInProgress())
                c->CancelAsyncMethod();
        });
    QSignalSpy down(c.get(), &clsFtpClient::OnDownloadFile);
    if (cancel)
        c->DownloadFile("f", QByteArray::fromStdString(local("abandoned.bin").string()), true);
    else
        c->DownloadFile("f", "/dev/full", false); // resumed: the device is only written, never replaced
    QVERIFY(finished(down));
    QCOMPARE(status(down), cancel ? 3 : 1);
    QVERIFY(!c->Busy());
    QSignalSpy pwd(c.get(), &clsFtpClient::OnGetCurrentDirectory);
    // Attached after the download has ended, so the list begins with the late reply and not with
    // the messages of the transfer.
    QSignalSpy protocol(c.get(), &clsFtpClient::SessionProtocolMessage);
    c->GetCurrentDirectory();
    // The client is already busy, although the command itself may still be held back.
    QVERIFY(c->Busy());
    QVERIFY(finished(pwd));
    QCOMPARE(status(pwd), 0);
    QCOMPARE(pwd.count(), 1);
    QCOMPARE(c->CurrentDirectory(), QByteArray("/"));
    // PWD went out only once the transfer's final reply was in.
    QStringList seen;
    for (const auto& message : protocol)
        seen << message.at(0).toString().left(3);
    // The transfer's 426 comes in first, then PWD is sent and answered with 257. Any other order
    // would mean that the command went out too early.
    QCOMPARE(seen, (QStringList { QStringLiteral("426"), QStringLiteral("PWD"), QStringLiteral("257") }));
    // True in both rows: the cancelled download removed its file, and the other one wrote to the
    // device instead.
    QVERIFY(!fs::exists(local("abandoned.bin")));
}

QTEST_MAIN(tstFtpClient)
#include "tstFtpClient.moc"
