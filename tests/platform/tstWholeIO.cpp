/*
 * Checks the platform read helpers against a real pipe and real files, and random names by drawing
 * a thousand. Qt Test takes the rows of a table-driven test from the function of the same name
 * ending in _data. In the pipe test a writer thread keeps in step with the reading main thread
 * through the count of unread bytes and an atomic flag. The helpers are held to two ways of
 * reporting: a byte count, or -1 with errno set, and an error number that is 0 on success.
 */
#include "platform/randomname.h"
#include "platform/wholeio.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

// Whole reads through short ones (a pipe gives what its writer has written so far), whole
// files, and the random part of temporary names.
class tstWholeIO : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row too. The rows of readFileTellsTheError share one
    // file name, and "missing" needs it absent.
    void init() { m_home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { m_home.reset(); }
    void readAllWaitsForEveryPiece_data();
    void readAllWaitsForEveryPiece();
    void readAllAtLeavesThePosition();
    void readFileTellsTheError_data();
    void readFileTellsTheError();
    void randomNamesAreShortLowerCaseAndDiffer();

private:
    std::unique_ptr<testsupport::TempHome> m_home;
};

void tstWholeIO::readAllWaitsForEveryPiece_data()
{
    QTest::addColumn<QByteArrayList>("pieces"); // written one by one, the pipe read between them
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("pieces up to the count") << QByteArrayList { "ab", "cde", "f" } << 6 << QByteArray("abcdef");
    // "ef" stays in the pipe: the read has to stop at 4 bytes.
    QTest::newRow("count reached inside a piece") << QByteArrayList { "ab", "cdef" } << 4 << QByteArray("abcd");
    QTest::newRow("end before the count") << QByteArrayList { "ab", "c" } << 10 << QByteArray("abc");
    QTest::newRow("nothing") << QByteArrayList {} << 4 << QByteArray();
}

void tstWholeIO::readAllWaitsForEveryPiece()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    // Each piece waits until the one before has been taken: the reader's reads are short.
    std::atomic<bool> readerDone = false; // a read that gives up early ends the waits
    std::thread writer([&] {
        for (const QByteArray& piece : pieces) {
            // Starting at 1 makes the loop ask the pipe at least once; 0 unread bytes let the next
            // piece go.
            for (int queued = 1; queued > 0 && !readerDone;)
                ::ioctl(ends[1], FIONREAD, &queued);
            platform::writeAll(ends[1], piece);
        }
        ::close(ends[1]);
    });
    QByteArray read(count, '\0');
    const ssize_t got = platform::readAll(ends[0], read.data(), size_t(count));
    // Must come before the join: with bytes left unread, a waiting writer would spin and the join
    // never return.
    readerDone = true;
    // The read end stays open until the writer is done, since writing to a pipe without a reader
    // raises SIGPIPE.
    writer.join();
    ::close(ends[0]);
    // Compared only after the join, because a failed QCOMPARE returns, and destroying a joinable
    // thread ends the program.
    QCOMPARE(got, ssize_t(expected.size()));
    QCOMPARE(read.left(got), expected);
}

void tstWholeIO::readAllAtLeavesThePosition()
{
    const fs::path file = m_home->path() / "f";
    testsupport::writeFile(file, "0123456789");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    char buffer[8] {};
    // From offset 6 of 10 bytes only 4 are left, though 8 are asked for.
    QCOMPARE(platform::readAllAt(fd, buffer, 8, 6), ssize_t(4));
    QCOMPARE(QByteArray(buffer, 4), QByteArray("6789"));
    // Starts at "0", which shows that the read at an offset did not move the position.
    QCOMPARE(platform::readAll(fd, buffer, 3), ssize_t(3));
    QCOMPARE(QByteArray(buffer, 3), QByteArray("012"));
    QByteArray rest = "kept:";
    // Goes on from position 3 and appends to what rest already holds.
    QCOMPARE(platform::readToEnd(fd, rest), 0);
    QCOMPARE(rest, QByteArray("kept:3456789"));
    ::close(fd);
    QCOMPARE(platform::readAll(fd, buffer, 3), ssize_t(-1)); // a closed descriptor
    QCOMPARE(errno, EBADF);
}

void tstWholeIO::readFileTellsTheError_data()
{
    QTest::addColumn<QByteArray>("content"); // "" with made: a folder
    QTest::addColumn<bool>("made");
    QTest::addColumn<int>("error");
    QTest::newRow("a file") << QByteArray(200000, 'x') << true << 0;
    QTest::newRow("an empty file") << QByteArray() << true << 0;
    QTest::newRow("missing") << QByteArray() << false << ENOENT;
    // "/" is a marker for a folder and is never written as content.
    QTest::newRow("a folder") << QByteArray("/") << true << EISDIR;
}

void tstWholeIO::readFileTellsTheError()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, made);
    QFETCH(int, error);
    const fs::path path = m_home->path() / "read";
    if (made && content == "/")
        fs::create_directory(path);
    else if (made)
        testsupport::writeFile(path, content);
    QByteArray bytes;
    QCOMPARE(platform::readFile(path, bytes), error);
    QCOMPARE(bytes, error ? QByteArray() : content);
}

void tstWholeIO::randomNamesAreShortLowerCaseAndDiffer()
{
    const QRegularExpression form(QStringLiteral("^[a-z0-9]{6}$"));
    QSet<QString> names;
    for (int n = 0; n < 1000; ++n) {
        const QString name = QString::fromStdString(platform::randomName());
        QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
        names.insert(name);
    }
    // A thousand names form 499,500 pairs, so about 0.0002 repeats are expected; up to 9 are let
    // pass.
    QVERIFY(names.size() > 990); // 36^6 names: a repeat among a thousand is rare, many never happen
}

QTEST_GUILESS_MAIN(tstWholeIO)
#include "tstWholeIO.moc"
