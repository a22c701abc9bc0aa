#include "platform/atomicfile.h"
#include "platform/diskcall.h"
#include "platform/endsignals.h"
#include "platform/filecopy.h"
#include "platform/leavable.h"
#include "platform/sourceread.h"
#include "support/stalledshare.h"
#include "support/stallshare.h"
#include "support/testsupport.h"

#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

Q_DECLARE_METATYPE(platform::SourceState)

// The source reader against a file another program changes between two of its reads, at
// fixed points, so that each outcome is certain: what it gives and how it judges the file.
class tstSourceReader : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { m_home.reset(); }
    void judgesTheChange_data();
    void judgesTheChange();
    void provesGrowthOfALargeFile_data();
    void provesGrowthOfALargeFile();
    void readsAgainFromTheStart();
    void refusesWhatIsNoFile();
    void judgesFromWhatWasSeen_data();
    void judgesFromWhatWasSeen();
    void copyReadsFullSized_data();
    void copyReadsFullSized();
    void knowsWhatMayStall();
    void leavesAStalledCall_data();
    void leavesAStalledCall();
    void knowsWhatMayStallByItsType_data();
    void knowsWhatMayStallByItsType();
    void knowsAShareMountedSinceTheTableWasRead();
    void failsAShareThatDoesNotAnswerInTime();
    void keepsAJobThatGoesOnAnswering_data();
    void keepsAJobThatGoesOnAnswering();
    void blamesTheShareThatStalls();
    void cutsTheWatchOffACallerThatLeft();
    void closesWithoutWaitingOnASilentShare();
    void beginsRunsWhileAnotherThreadCalls();
    void givesACancelledRunsCallsAGrace_data();
    void givesACancelledRunsCallsAGrace();
    void countsTheGraceOncePerRun();

private:
    std::unique_ptr<testsupport::TempHome> m_home;
};

namespace {

// What another program does to the file between the reader's first and second read.
enum class Change { None, Append, RewriteAndAppend, Truncate, RewriteSameSize, TouchOnly };

void apply(const fs::path& path, Change change)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    QVERIFY(fd >= 0);
    switch (change) {
    case Change::None: break;
    case Change::Append: QCOMPARE(::pwrite(fd, "tail", 4, 16), 4); break;
    case Change::RewriteAndAppend:
        QCOMPARE(::pwrite(fd, "X", 1, 0), 1);
        QCOMPARE(::pwrite(fd, "tail", 4, 16), 4);
        break;
    case Change::Truncate: QCOMPARE(::ftruncate(fd, 10), 0); break;
    case Change::RewriteSameSize: QCOMPARE(::pwrite(fd, "Y", 1, 12), 1); break;
    case Change::TouchOnly: {
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { 1000000000, 0 } };
        QCOMPARE(::futimens(fd, times), 0);
        break;
    }
    }
    ::close(fd);
}

} // namespace

void tstSourceReader::judgesTheChange_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("proveGrowth");
    QTest::addColumn<QByteArray>("expected"); // what the reading gives
    QTest::addColumn<platform::SourceState>("state");
    const QByteArray whole = "0123456789abcdef";
    using S = platform::SourceState;
    QTest::newRow("unchanged") << int(Change::None) << true << whole << S::Unchanged;
    QTest::newRow("appended, proven") << int(Change::Append) << true << whole << S::Grew;
    QTest::newRow("appended, not summed") << int(Change::Append) << false << whole << S::Changed;
    // Its first bytes changed while it grew: a state it never had, never taken for growth.
    QTest::newRow("rewritten and appended") << int(Change::RewriteAndAppend) << true << whole << S::Changed;
    QTest::newRow("cut short") << int(Change::Truncate) << true << QByteArray("0123456789") << S::Changed;
    QTest::newRow("rewritten past the read")
        << int(Change::RewriteSameSize) << true << QByteArray("0123456789abYdef") << S::Changed;
    QTest::newRow("only its time set") << int(Change::TouchOnly) << true << whole << S::Changed;
}

void tstSourceReader::judgesTheChange()
{
    QFETCH(int, change);
    QFETCH(bool, proveGrowth);
    QFETCH(QByteArray, expected);
    QFETCH(platform::SourceState, state);
    const fs::path path = m_home->path() / "source";
    testsupport::writeFile(path, "0123456789abcdef");
    const int fd = ::open(path.c_str(), O_RDONLY);
    QVERIFY(fd >= 0);
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    platform::SourceReader reader(fd, path, proveGrowth);
    reader.begin();
    QCOMPARE(reader.size(), uint64_t(16));
    char buffer[64];
    QCOMPARE(reader.read(buffer, 8), size_t(8));
    apply(path, Change(change));
    QByteArray got(buffer, 8);
    while (const size_t n = reader.read(buffer, sizeof buffer))
        got.append(buffer, qsizetype(n));
    QCOMPARE(got, expected);
    QCOMPARE(reader.end(), state);
}

void tstSourceReader::provesGrowthOfALargeFile_data()
{
    QTest::addColumn<bool>("rewritten"); // its first byte rewritten while it grows
    QTest::addColumn<platform::SourceState>("state");
    QTest::newRow("appended") << false << platform::SourceState::Grew;
    QTest::newRow("rewritten and appended") << true << platform::SourceState::Changed;
}

// A file too large to keep as read is proven grown by the sum of what was read.
void tstSourceReader::provesGrowthOfALargeFile()
{
    QFETCH(bool, rewritten);
    QFETCH(platform::SourceState, state);
    const fs::path path = m_home->path() / "source";
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    testsupport::writeFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDWR);
    QVERIFY(fd >= 0);
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    platform::SourceReader reader(fd, path);
    reader.begin();
    std::vector<char> buffer(64 * 1024);
    QByteArray got(buffer.data(), qsizetype(reader.read(buffer.data(), buffer.size())));
    if (rewritten)
        QCOMPARE(::pwrite(fd, "X", 1, 0), 1);
    QCOMPARE(::pwrite(fd, "tail", 4, bytes.size()), 4);
    while (const size_t n = reader.read(buffer.data(), buffer.size()))
        got.append(buffer.data(), qsizetype(n));
    QCOMPARE(got.size(), bytes.size());
    QVERIFY(got == bytes);
    QCOMPARE(reader.end(), state);
}

// A new reading starts at the file's start with its state then: a file that grew while it was
// read once is read whole, as it is now, the second time.
void tstSourceReader::readsAgainFromTheStart()
{
    const fs::path path = m_home->path() / "source";
    testsupport::writeFile(path, "0123456789abcdef");
    const int fd = ::open(path.c_str(), O_RDONLY);
    QVERIFY(fd >= 0);
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    platform::SourceReader reader(fd, path, false);
    reader.begin();
    char buffer[64];
    QCOMPARE(reader.read(buffer, 4), size_t(4));
    apply(path, Change::RewriteAndAppend);
    while (reader.read(buffer, sizeof buffer) != 0) {}
    QCOMPARE(reader.end(), platform::SourceState::Changed);
    reader.begin();
    QCOMPARE(reader.size(), uint64_t(20));
    const size_t n = reader.read(buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer, qsizetype(n)), QByteArray("X123456789abcdeftail"));
    QCOMPARE(reader.read(buffer, sizeof buffer), size_t(0));
    QCOMPARE(reader.end(), platform::SourceState::Unchanged);
}

void tstSourceReader::refusesWhatIsNoFile()
{
    const int fd = ::open(m_home->path().c_str(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    platform::SourceReader reader(fd, m_home->path());
    try {
        reader.begin();
        QFAIL("a folder was read");
    } catch (const fs::filesystem_error& e) {
        QCOMPARE(e.code().value(), EINVAL);
    }
}

void tstSourceReader::judgesFromWhatWasSeen_data()
{
    QTest::addColumn<QString>("change"); // what another program did after the file was seen
    QTest::addColumn<platform::SourceState>("state");
    using S = platform::SourceState;
    QTest::newRow("nothing") << "nothing" << S::Unchanged;
    QTest::newRow("rewritten in place") << "rewritten" << S::Changed;
    QTest::newRow("appended to") << "appended" << S::Changed;
    QTest::newRow("replaced by another file") << "replaced" << S::Changed;
}

// A reading that begins from how a listing saw the file, before it was opened, judges the
// file against that: whatever happened to it since is a change, so that a new reading with a
// look at the open file follows.
void tstSourceReader::judgesFromWhatWasSeen()
{
    QFETCH(QString, change);
    QFETCH(platform::SourceState, state);
    const fs::path path = m_home->path() / "source";
    testsupport::writeFile(path, "0123456789abcdef");
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    const platform::SeenFile seen = platform::SeenFile::of(st);
    if (change == "rewritten") {
        apply(path, Change::RewriteSameSize);
    } else if (change == "appended") {
        apply(path, Change::Append);
    } else if (change == "replaced") {
        // Another file of the same size and times put in its place.
        const fs::path other = m_home->path() / "other";
        testsupport::writeFile(other, "fedcba9876543210");
        const struct timespec times[2] = { st.st_atim, st.st_mtim };
        QCOMPARE(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
        fs::rename(other, path);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    QVERIFY(fd >= 0);
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    platform::SourceReader reader(fd, path, true); // an append it can prove is still a change
    reader.begin(seen);
    QCOMPARE(reader.size(), uint64_t(16));
    char buffer[64];
    QCOMPARE(reader.read(buffer, sizeof buffer), size_t(16));
    QCOMPARE(reader.read(buffer, sizeof buffer), size_t(0));
    QCOMPARE(reader.end(), state);
}

void tstSourceReader::copyReadsFullSized_data()
{
    QTest::addColumn<qint64>("listed"); // the size the listing saw
    QTest::newRow("listed empty") << qint64(0);
    QTest::newRow("listed tiny") << qint64(100);
    QTest::newRow("listed at its size") << qint64(8 << 20);
}

// A copy reads its source in full-sized reads whatever size the listing saw: a file listed
// empty or tiny and 8 MiB when copied (a download, a file being written when the run began)
// costs as few reads as one already large. Each step the copy reports is one read.
void tstSourceReader::copyReadsFullSized()
{
    QFETCH(qint64, listed);
    const fs::path path = m_home->path() / "download";
    testsupport::writeFile(path, QByteArray(qsizetype(listed), 'a'));
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QByteArray now(8 << 20, 'b');
    for (qsizetype at = 0; at < now.size(); at += 4096)
        now[at] = char('0' + at / 4096 % 10);
    testsupport::writeFile(path, now);
    platform::ReadOnlyFile source(path);
    source.setSeen(platform::SeenFile::of(st));
    qint64 reads = 0;
    const platform::Copied copied = platform::copyFile(
        source, m_home->path() / "copy", std::nullopt, [&](size_t) { ++reads; }, platform::Flush::Later,
        platform::Changes::Keep);
    QCOMPARE(copied.state, platform::SourceState::Unchanged);
    QCOMPARE(testsupport::readFile(m_home->path() / "copy"), now);
    // 64 KiB a read at the least: a file system's reads at their smallest full size.
    QVERIFY2(reads <= now.size() / (64 << 10), qPrintable(QString::number(reads) + " reads"));
}

// A share or a FUSE disk is told by the mount table: its mount point and what is below it, and
// its device; a local disk's folder, and a name that only begins as the mount point's, are not.
void tstSourceReader::knowsWhatMayStall()
{
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    const QByteArray real = home + "/real";
    testsupport::writeFile((real + "/inbox.txt").toStdString(), "mail");
    testsupport::writeFile((home + "/served2/inbox.txt").toStdString(), "mail");
    StalledShare share(real, home + "/served");
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    platform::ForgetDeviceKinds();
    QVERIFY(platform::PathMayStall((home + "/served").toStdString()));
    QVERIFY(platform::PathMayStall((home + "/served/inbox.txt").toStdString()));
    QVERIFY(!platform::PathMayStall((home + "/served2/inbox.txt").toStdString()));
    QVERIFY(!platform::PathMayStall(real.toStdString()));
    struct stat served {};
    struct stat local {};
    QCOMPARE(::stat((home + "/served/inbox.txt").constData(), &served), 0);
    QCOMPARE(::stat((home + "/served2/inbox.txt").constData(), &local), 0);
    QVERIFY(platform::DeviceMayStall(served.st_dev));
    QVERIFY(!platform::DeviceMayStall(local.st_dev));
}

void tstSourceReader::leavesAStalledCall_data()
{
    QTest::addColumn<QByteArray>("name"); // a file of the share whose call never returns
    QTest::newRow("its status") << QByteArray("inbox.getattrstall");
    QTest::newRow("its open") << QByteArray("inbox.openstall");
    QTest::newRow("its read") << QByteArray("inbox.stall");
}

// A call on a share that never returns is left once an end is asked: the caller gets
// ECANCELED, and a file opened is one to read.
void tstSourceReader::leavesAStalledCall()
{
    QFETCH(QByteArray, name);
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/" + name).toStdString(), QByteArray(4096, 'm'));
    const QByteArray path = home + "/served/" + name;
    StalledShare share(home + "/real", home + "/served");
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const auto ended = qScopeGuard([&] { share.end(); }); // a stalled call cannot be killed
    const platform::EndRequest request;
    platform::ForgetDeviceKinds();
    std::thread asker([] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        platform::EndRequest::Ask();
    });
    const auto joined = qScopeGuard([&] { asker.join(); });
    int error = 0;
    if (name.contains("getattr")) {
        struct statx st {};
        QCOMPARE(platform::StatxLeavably(path.constData(), 0, STATX_TYPE, &st), -1);
        error = errno;
    } else {
        const platform::ReadOnlyFile file(path.toStdString());
        error = file.error();
        if (file.isOpen()) {
            platform::SourceReader reader(file.fd(), file.path());
            reader.begin();
            char buffer[8192];
            try {
                reader.read(buffer, sizeof buffer);
            } catch (const fs::filesystem_error& e) {
                error = e.code().value();
            }
        }
    }
    QCOMPARE(error, ECANCELED);
    QVERIFY2(share.waitForStall(10000), "the call was made");
}

void tstSourceReader::knowsWhatMayStallByItsType_data()
{
    QTest::addColumn<QString>("type"); // as the mount table names it
    QTest::addColumn<bool>("stalls");
    QTest::newRow("a FUSE share") << QStringLiteral("fuse.sshfs") << true;
    QTest::newRow("NFS") << QStringLiteral("nfs4") << true;
    QTest::newRow("SMB") << QStringLiteral("cifs") << true;
    QTest::newRow("an automount point") << QStringLiteral("autofs") << true;
    QTest::newRow("a local disk") << QStringLiteral("ext4") << false;
    QTest::newRow("memory") << QStringLiteral("tmpfs") << false;
    QTest::newRow("a name that only begins as a share's") << QStringLiteral("nfsd") << false;
}

void tstSourceReader::knowsWhatMayStallByItsType()
{
    QFETCH(QString, type);
    QFETCH(bool, stalls);
    QCOMPARE(platform::TypeMayStall(type.toStdString()), stalls);
}

// A share mounted after the mount table was read (an automounted NAS, mounted by a run's first
// look-up) is a share within a tenth of a second, in the same run.
void tstSourceReader::knowsAShareMountedSinceTheTableWasRead()
{
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/inbox.txt").toStdString(), "mail");
    const QByteArray served = home + "/served";
    QDir().mkpath(QString::fromUtf8(served));
    platform::ForgetDeviceKinds();
    QVERIFY(!platform::PathMayStall((served + "/inbox.txt").toStdString()));
    StallShare share(home + "/real", served);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    QTRY_VERIFY_WITH_TIMEOUT(platform::PathMayStall((served + "/inbox.txt").toStdString()), 1000);
    share.end();
    QTRY_VERIFY_WITH_TIMEOUT(!platform::PathMayStall((served + "/inbox.txt").toStdString()), 1000);
}

// A call on a share that does not answer within the time limit fails with ETIMEDOUT, and the
// share is not asked again until the next run: its next call fails at once. Other paths are
// called as before. (The share answers again after some seconds, so that a wait without limit
// ends too, as a success.)
void tstSourceReader::failsAShareThatDoesNotAnswerInTime()
{
    qputenv("TARVEX_SHARE_LIMIT_MS", "500");
    const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/inbox.txt").toStdString(), "mail");
    testsupport::writeFile((home + "/real/outbox.txt").toStdString(), "mail");
    testsupport::writeFile((home + "/local.txt").toStdString(), "local");
    const QByteArray served = home + "/served";
    StallShare share(home + "/real", served, 0, true);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    platform::ForgetDeviceKinds();
    struct statx st {};
    QCOMPARE(platform::StatxLeavably((served + "/inbox.txt").constData(), 0, STATX_SIZE, &st), 0);
    share.stallNow();
    std::thread answering([&share] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        share.answerAgain();
    });
    auto joined = qScopeGuard([&] { answering.join(); });
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(platform::StatxLeavably((served + "/outbox.txt").constData(), 0, STATX_SIZE, &st), -1);
    QCOMPARE(errno, ETIMEDOUT);
    QVERIFY2(waited.elapsed() >= 500 && waited.elapsed() < 4000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(platform::CallErrorText(errno), "its disk or share does not answer");
    QVERIFY(share.waitForStall(1000));
    const qsizetype asked = share.calls().size();
    QCOMPARE(platform::OpenLeavably((served + "/inbox.txt").constData(), O_RDONLY), -1);
    QCOMPARE(errno, ETIMEDOUT);
    QCOMPARE(share.calls().size(), asked); // not asked again
    QCOMPARE(platform::StatxLeavably((home + "/local.txt").constData(), 0, STATX_SIZE, &st), 0);
    QCOMPARE(st.stx_size, 5U);
    joined.dismiss();
    answering.join();
    platform::ForgetDeviceKinds(); // the next run asks it again
    QCOMPARE(platform::StatxLeavably((served + "/outbox.txt").constData(), 0, STATX_SIZE, &st), 0);
}

void tstSourceReader::keepsAJobThatGoesOnAnswering_data()
{
    QTest::addColumn<bool>("nested"); // its steps are calls through the gateway, else steps of its own
    QTest::newRow("calls on its share") << true;
    QTest::newRow("steps of its own") << false;
}

// The time limit runs from a job's last sign of life, not from its start: a job on a share that
// answers all along (a large file's copy) may take several limits in all. Its share is not
// marked as one that does not answer.
void tstSourceReader::keepsAJobThatGoesOnAnswering()
{
    QFETCH(bool, nested);
    qputenv("TARVEX_SHARE_LIMIT_MS", "1000");
    const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/inbox.txt").toStdString(), "mail");
    const QByteArray served = home + "/served";
    StallShare share(home + "/real", served);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    platform::ForgetDeviceKinds();
    constexpr int kSteps = 16; // a quarter of the limit each: four limits in all
    const auto steps = std::make_shared<std::atomic<int>>(0);
    const bool ran = platform::RunOnPath((served + "/inbox.txt").toStdString(), [steps, served, nested] {
        for (int i = 0; i < kSteps; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (nested) {
                struct statx st {};
                if (platform::StatxLeavably((served + "/inbox.txt").constData(), 0, STATX_SIZE, &st) != 0)
                    return;
            } else {
                platform::StillAnswering();
            }
            ++*steps;
        }
    });
    QVERIFY2(ran, platform::CallErrorText(errno));
    QCOMPARE(steps->load(), kSteps);
    struct statx st {};
    QCOMPARE(platform::StatxLeavably((served + "/inbox.txt").constData(), 0, STATX_SIZE, &st), 0);
}

// A share that stops answering a call made inside a job on another share is the one blamed: the
// inner call fails with ETIMEDOUT before the job's limit, the job returns, and only the share
// that stalled is asked nothing more this run.
void tstSourceReader::blamesTheShareThatStalls()
{
    qputenv("TARVEX_SHARE_LIMIT_MS", "1000");
    const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/to/inbox.txt").toStdString(), "mail");
    testsupport::writeFile((home + "/from/inbox.txt").toStdString(), "mail");
    const QByteArray destination = home + "/destination";
    const QByteArray source = home + "/source";
    StallShare destinationShare(home + "/to", destination);
    StallShare sourceShare(home + "/from", source, 0, true);
    if (!destinationShare.error().isEmpty() || !sourceShare.error().isEmpty())
        QSKIP(qPrintable(destinationShare.error() + sourceShare.error()));
    const auto ended = qScopeGuard([&] { sourceShare.end(); }); // a stalled call cannot be killed
    platform::ForgetDeviceKinds();
    sourceShare.stallNow();
    const auto inner = std::make_shared<std::atomic<int>>(0);
    const bool ran = platform::RunOnPath((destination + "/inbox.txt").toStdString(), [inner, source] {
        struct statx st {};
        if (platform::StatxLeavably((source + "/inbox.txt").constData(), 0, STATX_SIZE, &st) != 0)
            inner->store(errno);
    });
    QVERIFY2(ran, platform::CallErrorText(errno));
    QCOMPARE(inner->load(), ETIMEDOUT);
    QVERIFY2(sourceShare.waitForStall(1000), "the inner call was made");
    struct statx st {};
    QCOMPARE(platform::StatxLeavably((destination + "/inbox.txt").constData(), 0, STATX_SIZE, &st), 0);
    const qsizetype asked = sourceShare.calls().size();
    QCOMPARE(platform::StatxLeavably((source + "/inbox.txt").constData(), 0, STATX_SIZE, &st), -1);
    QCOMPARE(errno, ETIMEDOUT);
    QCOMPARE(sourceShare.calls().size(), asked);
}

// A job that writes on a disk for its caller tells the caller's creation watch of the temporary
// names it gives, while the caller waits; once the caller left it (the limit passed) and
// returned, nothing: what the watch's callback touches was the caller's and is gone.
void tstSourceReader::cutsTheWatchOffACallerThatLeft()
{
    qputenv("TARVEX_SHARE_LIMIT_MS", "2000"); // the write waited for takes less
    const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    QDir().mkpath(QString::fromUtf8(home + "/real"));
    const QByteArray served = home + "/served";
    StallShare share(home + "/real", served);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    platform::ForgetDeviceKinds();
    struct Job {
        std::atomic<bool> go { false };
        std::atomic<bool> done { false };
    };
    // Writes name on the share once go is set.
    const auto write = [served](const char* name, const std::shared_ptr<Job>& job) {
        const std::string target = (served + '/' + name).toStdString();
        return platform::CallOnDisk(target, [target, job] {
            while (!job->go.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            platform::AtomicOutput out(fs::path(target), 0600);
            out.write("mail", 4);
            out.commit();
            job->done.store(true);
            return 0;
        });
    };
    static std::atomic<int> told;
    told.store(0);
    const auto waited = std::make_shared<Job>();
    waited->go.store(true);
    const auto left = std::make_shared<Job>();
    auto seen = std::make_unique<std::vector<fs::path>>(); // the caller's, gone once it returned
    {
        const platform::CreationWatch watch([into = seen.get()](const fs::path& made, const platform::FileIdentity&) {
            ++told;
            into->push_back(made);
        });
        QVERIFY(write("waited.txt", waited));
        QCOMPARE(told.load(), 1); // a FUSE share writes under a temporary name
        const auto answer = write("left.txt", left);
        QVERIFY(!answer);
        QCOMPARE(answer.error, ETIMEDOUT);
    }
    seen.reset();
    left->go.store(true);
    QTRY_VERIFY_WITH_TIMEOUT(left->done.load(), 10000);
    QCOMPARE(told.load(), 1);
    QVERIFY(fs::exists(m_home->path() / "real/left.txt")); // the left job wrote its file
}

// A file on a share whose read does not answer within the time limit fails with ETIMEDOUT, and
// its close, which the share's flush would keep waiting as long again, does not wait on that
// share: the read and the close cost one limit, not two (the share answers again later, and
// the close is made then).
void tstSourceReader::closesWithoutWaitingOnASilentShare()
{
    constexpr int kLimitMs = 3000;
    qputenv("TARVEX_SHARE_LIMIT_MS", QByteArray::number(kLimitMs));
    const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/inbox.txt").toStdString(), QByteArray(4096, 'm'));
    StallShare share(home + "/real", home + "/served");
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const auto ended = qScopeGuard([&] { share.end(); });
    platform::ForgetDeviceKinds();
    QElapsedTimer waited;
    int error = 0;
    {
        const platform::ReadOnlyFile file((home + "/served/inbox.txt").toStdString());
        QCOMPARE(file.error(), 0);
        platform::SourceReader reader(file.fd(), file.path());
        reader.begin();
        share.stallNow();
        waited.start();
        char buffer[8192];
        try {
            reader.read(buffer, sizeof buffer);
        } catch (const fs::filesystem_error& e) {
            error = e.code().value();
        }
    } // the file's close
    const qint64 elapsed = waited.elapsed();
    QCOMPARE(error, ETIMEDOUT);
    QVERIFY2(elapsed < 2 * kLimitMs, qPrintable(QStringLiteral("read and closed in %1 ms").arg(elapsed)));
    QVERIFY(share.waitForStall(1000));
}

// Another thread calls on a share while the main thread begins a run and watches for the end,
// as the program does: that thread sees both. The share, silent in the run before, is not asked
// again until the run begins, then it is; the call that waits on it once it stalls is left when
// the end is asked.
void tstSourceReader::beginsRunsWhileAnotherThreadCalls()
{
    qputenv("TARVEX_SHARE_LIMIT_MS", "300");
    const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/inbox.txt").toStdString(), "mail");
    const QByteArray inbox = home + "/served/inbox.txt";
    StallShare share(home + "/real", home + "/served", 0, true, StallShare::Caching::None);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const auto ended = qScopeGuard([&] { share.end(); }); // a stalled call cannot be killed
    platform::ForgetDeviceKinds();
    share.stallNow();
    struct statx st {};
    QCOMPARE(platform::StatxLeavably(inbox.constData(), 0, STATX_SIZE, &st), -1);
    QCOMPARE(errno, ETIMEDOUT);
    share.answerAgain();
    QVERIFY(share.waitForStall(1000));
    const qsizetype asked = share.calls().size();
    // Counted without ordering the threads' memory, so that the test adds no order of its own.
    std::atomic<int> silent { 0 };
    std::atomic<int> answered { 0 };
    std::atomic<int> failed { 0 }; // otherwise than for the silent share
    std::atomic<int> left { 0 };   // the error of the call that failed once it answered
    std::thread caller([&] {
        struct statx got {};
        while (platform::StatxLeavably(inbox.constData(), 0, STATX_SIZE, &got) != 0)
            (errno == ETIMEDOUT ? silent : failed).fetch_add(1, std::memory_order_relaxed);
        while (platform::StatxLeavably(inbox.constData(), 0, STATX_SIZE, &got) == 0)
            answered.fetch_add(1, std::memory_order_relaxed);
        left.store(errno, std::memory_order_relaxed);
    });
    auto joined = qScopeGuard([&] { caller.join(); });
    QTRY_VERIFY(silent.load(std::memory_order_relaxed) >= 1000);
    QCOMPARE(share.calls(0).size(), asked); // not asked while silent
    platform::ForgetDeviceKinds();
    const platform::EndRequest request;
    QTRY_VERIFY(answered.load(std::memory_order_relaxed) >= 10);
    share.stallNow();
    QVERIFY(share.waitForStall(10000));
    platform::EndRequest::Ask();
    joined.dismiss();
    caller.join();
    QCOMPARE(failed.load(), 0);
    QCOMPARE(left.load(), ECANCELED);
}

void tstSourceReader::givesACancelledRunsCallsAGrace_data()
{
    QTest::addColumn<int>("answersAfterMs"); // -1: never
    QTest::newRow("a slowish share") << 300;
    QTest::newRow("a share that does not answer") << -1;
}

namespace {

// A run begun and its Cancel asked, while the object lives.
class CancelAsked
{
public:
    CancelAsked()
    {
        s_asked.store(true);
        platform::SetCancelAsked(+[] { return s_asked.load(); });
        platform::ForgetDeviceKinds();
    }
    ~CancelAsked() { s_asked.store(false); }
    CancelAsked(const CancelAsked&) = delete;
    CancelAsked& operator=(const CancelAsked&) = delete;

private:
    static inline std::atomic<bool> s_asked;
};

} // namespace

// Once the run's Cancel is asked, a call on a share that waits on the main thread is waited for
// until a second after the Cancel was first seen, so that what a cancelled run's end stores
// there is done; then it is left.
void tstSourceReader::givesACancelledRunsCallsAGrace()
{
    QFETCH(int, answersAfterMs);
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/inbox.txt").toStdString(), "mail");
    StallShare share(home + "/real", home + "/served");
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const auto ended = qScopeGuard([&] { share.end(); }); // a stalled call cannot be killed
    const CancelAsked cancelled;
    if (answersAfterMs < 0)
        share.stallNow();
    else
        share.answerAfter(answersAfterMs);
    const auto size = std::make_shared<std::atomic<qint64>>(-1);
    QElapsedTimer waited;
    waited.start();
    const bool ran = platform::RunOnPath((home + "/served/inbox.txt").toStdString(), [size, home] {
        struct stat st {};
        if (::stat((home + "/served/inbox.txt").constData(), &st) == 0)
            size->store(st.st_size);
    });
    const qint64 elapsed = waited.elapsed();
    if (answersAfterMs >= 0) {
        QVERIFY2(ran, qPrintable(QStringLiteral("%1 after %2 ms").arg(platform::CallErrorText(errno)).arg(elapsed)));
        QCOMPARE(size->load(), 4);
    } else {
        QVERIFY(!ran);
        QCOMPARE(errno, ECANCELED);
        QVERIFY2(elapsed >= 1000 && elapsed < 2000, qPrintable(QStringLiteral("left after %1 ms").arg(elapsed)));
        QVERIFY(share.waitForStall(1000));
    }
}

// The grace runs once for a run, from the moment a wait first saw its Cancel, not again for
// each call (a share that does not answer would add up several); the next run has its own.
void tstSourceReader::countsTheGraceOncePerRun()
{
    const QByteArray home = QByteArray::fromStdString(m_home->path().native());
    testsupport::writeFile((home + "/real/inbox.txt").toStdString(), "mail");
    testsupport::writeFile((home + "/real/outbox.txt").toStdString(), "mail");
    StallShare share(home + "/real", home + "/served");
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const auto ended = qScopeGuard([&] { share.end(); }); // a stalled call cannot be killed
    const CancelAsked cancelled;
    share.stallNow();
    struct statx st {};
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(platform::StatxLeavably((home + "/served/inbox.txt").constData(), 0, STATX_SIZE, &st), -1);
    QCOMPARE(errno, ECANCELED);
    QVERIFY2(waited.elapsed() >= 1000, qPrintable(QStringLiteral("left after %1 ms").arg(waited.elapsed())));
    waited.restart();
    QCOMPARE(platform::StatxLeavably((home + "/served/outbox.txt").constData(), 0, STATX_SIZE, &st), -1);
    QCOMPARE(errno, ECANCELED);
    QVERIFY2(waited.elapsed() < 1000, qPrintable(QStringLiteral("left after %1 ms").arg(waited.elapsed())));
    platform::ForgetDeviceKinds(); // the next run, cancelled as well
    share.answerAfter(300);
    QCOMPARE(platform::StatxLeavably((home + "/served/outbox.txt").constData(), 0, STATX_SIZE, &st), 0);
    QCOMPARE(st.stx_size, 4U);
}

QTEST_GUILESS_MAIN(tstSourceReader)
#include "tstSourceReader.moc"
