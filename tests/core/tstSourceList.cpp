// The rule that keeps a set's sources apart, by whole path components.

#include "core/sourcelist.h"
#include "support/testsupport.h"

#include <QtTest>

class tstSourceList : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void covers_data();
    void covers();
    void findCovering();
    void anyCovering_data() { covers_data(); }
    void anyCovering();
    void plain_data();
    void plain();
    void plainLooksAtEachPartOnce();
};

void tstSourceList::covers_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("covers");
    QTest::newRow("same path") << QByteArray("/data") << QByteArray("/data") << true;
    QTest::newRow("file inside the folder") << QByteArray("/data") << QByteArray("/data/x.txt") << true;
    QTest::newRow("folder around the file") << QByteArray("/data/sub/x.txt") << QByteArray("/data") << true;
    QTest::newRow("name that merely begins alike") << QByteArray("/data") << QByteArray("/database") << false;
    QTest::newRow("and the other way") << QByteArray("/database/x") << QByteArray("/data") << false;
    QTest::newRow("root covers everything") << QByteArray("/") << QByteArray("/home/u") << true;
    QTest::newRow("trailing slash is the same folder") << QByteArray("/data/") << QByteArray("/data") << true;
    QTest::newRow("doubled slash is the same folder") << QByteArray("/data//sub") << QByteArray("/data/sub/f") << true;
    QTest::newRow("dot is the same folder") << QByteArray("/data/./sub/") << QByteArray("/data/sub/f") << true;
    QTest::newRow("a step back is the folder above")
        << QByteArray("/data/sub/../sub") << QByteArray("/data/sub/f") << true;
    QTest::newRow("a step back to a sibling") << QByteArray("/data/a/../b") << QByteArray("/data/a") << false;
    QTest::newRow("case differs: another folder") << QByteArray("/Data") << QByteArray("/data/x") << false;
    QTest::newRow("sibling folders") << QByteArray("/data/a") << QByteArray("/data/b") << false;
    QTest::newRow("non-UTF-8 names") << QByteArray("/d/\xff\xfe") << QByteArray("/d/\xff\xfe/f") << true;
    QTest::newRow("non-UTF-8 siblings") << QByteArray("/d/\xff") << QByteArray("/d/\xfe") << false;
    QTest::newRow("blank at the end is part of the name") << QByteArray("/data ") << QByteArray("/data/x") << false;
}

void tstSourceList::covers()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, covers);
    QCOMPARE(sourcelist::Covers(a, b), covers);
    QCOMPARE(sourcelist::Covers(b, a), covers);
}

void tstSourceList::findCovering()
{
    const QByteArrayList listed { "/home/u/notes.txt", "/srv/data", "/opt" };
    QCOMPARE(sourcelist::FindCovering(listed, "/srv/database"), std::nullopt);
    QCOMPARE(sourcelist::FindCovering(listed, "/srv"), std::optional<qsizetype>(1));
    QCOMPARE(sourcelist::FindCovering(listed, "/opt/tool/bin"), std::optional<qsizetype>(2));
    QCOMPARE(sourcelist::FindCovering(listed, "/home/u/notes.txt"), std::optional<qsizetype>(0));
    QCOMPARE(sourcelist::FindCovering({}, "/"), std::nullopt);
}

// The same pairs found among other sources, whatever their order.
void tstSourceList::anyCovering()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, covers);
    const QByteArrayList others { "/srv/other", "relative/x", "/zzz" };
    QCOMPARE(sourcelist::AnyCovering(others), false);
    QCOMPARE(sourcelist::AnyCovering(QByteArrayList { a } + others + QByteArrayList { b }), covers);
    QCOMPARE(sourcelist::AnyCovering(QByteArrayList { b } + others + QByteArrayList { a }), covers);
}

// One spelling for one place: what text alone decides is made plain; a step back after a link
// follows the kernel, from where the link leads. Links and folders in a scratch folder.
void tstSourceList::plain_data()
{
    QTest::addColumn<QByteArray>("path"); // "@" stands for the scratch folder
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("doubled and trailing slashes") << QByteArray("/data//sub/") << QByteArray("/data/sub");
    QTest::newRow("dots") << QByteArray("/data/./sub/.") << QByteArray("/data/sub");
    QTest::newRow("root") << QByteArray("//") << QByteArray("/");
    QTest::newRow("a step back above root") << QByteArray("/../data") << QByteArray("/data");
    QTest::newRow("a step back from a folder") << QByteArray("@/A/y/../data") << QByteArray("@/A/data");
    QTest::newRow("a step back from a link") << QByteArray("@/A/x/../data") << QByteArray("@/B/data");
    QTest::newRow("a step back below a link") << QByteArray("@/A/x/deep/../data") << QByteArray("@/B/sub/data");
    QTest::newRow("a step back from a link to nowhere")
        << QByteArray("@/A/nowhere/../data") << QByteArray("@/A/nowhere/../data");
    QTest::newRow("a link with no step back") << QByteArray("@/A/x/data") << QByteArray("@/A/x/data");
}

void tstSourceList::plain()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, plain);
    QTemporaryDir scratch;
    // The real path: the scratch folder may lie below a link itself.
    const QByteArray root = QFile::encodeName(QFileInfo(scratch.path()).canonicalFilePath());
    QVERIFY(QDir().mkpath(QFile::decodeName(root + "/A/y")) && QDir().mkpath(QFile::decodeName(root + "/B/sub/deep")));
    QVERIFY(QFile::link(QFile::decodeName(root + "/B/sub"), QFile::decodeName(root + "/A/x")));
    QVERIFY(QFile::link(QFile::decodeName(root + "/none"), QFile::decodeName(root + "/A/nowhere")));
    QCOMPARE(sourcelist::Plain(path.replace('@', root)), plain.replace('@', root));
}

// Many "/.." parts over a deep tree cost a look at each part once, not one at every part
// before it for every "..": the system calls of Plain on a path of 700 steps back and on one
// of a single step, in a process of its own (this program, told the path), differ by a few a
// step, not by the tree's depth a step.
void tstSourceList::plainLooksAtEachPartOnce()
{
    if (const QByteArray path = qgetenv("TARVEX_PLAIN_PATH"); !path.isEmpty()) {
        QVERIFY(!sourcelist::Plain(path).isEmpty()); // the traced process
        return;
    }
    if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir scratch;
    QByteArray deep = QFile::encodeName(QFileInfo(scratch.path()).canonicalFilePath());
    for (int level = 0; level < 30; ++level)
        deep += "/level" + QByteArray::number(level);
    QVERIFY(QDir().mkpath(QFile::decodeName(deep + "/x")));
    const auto callsFor = [](const QByteArray& path) {
        qputenv("TARVEX_PLAIN_PATH", path);
        int exitCode = -1;
        const long calls = testsupport::countCalls(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
            { QStringLiteral("plainLooksAtEachPartOnce") }, &exitCode);
        qunsetenv("TARVEX_PLAIN_PATH");
        return exitCode == 0 ? calls : -1;
    };
    const long one = callsFor(deep + "/x/../x");
    QByteArray steps = deep;
    for (int step = 0; step < 700; ++step)
        steps += "/x/..";
    const long many = callsFor(steps + "/x");
    QVERIFY2(one > 0 && many > 0, qPrintable(QStringLiteral("%1 and %2 calls").arg(one).arg(many)));
    QVERIFY2(many - one < 3 * 700, qPrintable(QStringLiteral("%1 calls against %2").arg(many).arg(one)));
}

QTEST_APPLESS_MAIN(tstSourceList)
#include "tstSourceList.moc"
