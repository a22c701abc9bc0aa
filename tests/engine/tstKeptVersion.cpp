// The rule that turns what a run stored into a version: every pairing of the version already
// at the place (none, complete, incomplete) with what a run stored there (complete or not,
// copies or one archive, its sources selected or not), at one place or in a timestamp folder
// two runs of one period wrote (one rule for both), with the lists and modes kept with the set.
#include "core/setfile.h"
#include "core/versionmarks.h"
#include "engine/keptversion.h"
#include "engine/restorelist.h"
#include "engine/versionmodes.h"
#include "support/testsupport.h"

#include <QSet>
#include <QTest>
#include <filesystem>

namespace {

const QByteArray kSet = "Docs";
const QByteArray kOther = "LAN|/other/|/other/Docs.zip|02/03/2026 09:00:00|3|0|0|"; // another place

// encryption: the encryption field and its password
QByteArray versionAt(const char* date, const char* size, int compression, const QByteArray& encryption = "0|")
{
    return QByteArray("LAN|/b/Docs/|/b/Docs/Docs.zip|") + date + '|' + size + '|' + QByteArray::number(compression)
        + '|' + encryption;
}

QByteArrayList versionLines(const QByteArray& setText)
{
    QByteArrayList lines;
    for (const QByteArray& line : setfile::SectionText(setText, "VERSIONS").split('\n'))
        if (line.contains('|'))
            lines << line.chopped(1);
    return lines;
}

QSet<QByteArray> listed(const QByteArray& versionLine)
{
    const std::vector<QByteArray> lines = restorelist::ReadLines(
        restorelist::VersionListPath(kSet, versionmarks::VersionKey(versionLine)));
    return QSet<QByteArray>(lines.begin(), lines.end());
}

} // namespace

class tstKeptVersion : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> m_home;

private slots:
    void init()
    {
        testsupport::ResetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
    }
    void cleanup() { m_home.reset(); }

    void rule_data()
    {
        QTest::addColumn<QString>("older");   // the version at the place: "", "complete", "incomplete"
        QTest::addColumn<bool>("complete");   // the run stored every selected file
        QTest::addColumn<int>("compression"); // 1: one archive
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("olderStays"); // the older line is the one left
        QTest::addColumn<QByteArray>("size"); // of the line left
        QTest::addColumn<bool>("marked");     // incomplete
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<QByteArray>("olderEncryption"); // the older line's encryption and its password
        QTest::addColumn<QByteArrayList>("selected");    // the sources the run selected
        QTest::addColumn<QByteArrayList>("stored");      // the sources the run stored
        const QByteArrayList run { "/s/b", "/s/c" };
        const QByteArrayList both { "/s/a", "/s/b", "/s/c" };
        const int added = int(keptversion::Outcome::Added), merged = int(keptversion::Outcome::Merged),
                  extended = int(keptversion::Outcome::Extended), takenOver = int(keptversion::Outcome::TakenOver);
        QTest::newRow("first, complete") << "" << true << 0 << added << false << QByteArray("4") << false << run
                                         << QByteArray("0|") << run << run;
        QTest::newRow("first, incomplete")
            << "" << false << 0 << added << false << QByteArray("4") << true << run << QByteArray("0|") << run << run;
        QTest::newRow("complete after complete: its copies of files still selected are named too")
            << "complete" << true << 0 << added << false << QByteArray("4") << false << both << QByteArray("0|") << both
            << run;
        QTest::newRow("complete after complete: copies of files no longer selected are no part of it")
            << "complete" << true << 0 << added << false << QByteArray("4") << false << run << QByteArray("0|") << run
            << run;
        QTest::newRow("complete after complete encrypted: replaced")
            << "complete" << true << 0 << added << false << QByteArray("4") << false << run << QByteArray("1|pw")
            << both << run;
        QTest::newRow("incomplete after complete: still complete, the later run's line naming both")
            << "complete" << false << 0 << extended << false << QByteArray("9") << false << both << QByteArray("0|")
            << run << run;
        QTest::newRow("complete after incomplete, its files still selected")
            << "incomplete" << true << 0 << added << false << QByteArray("4") << false << both << QByteArray("0|")
            << both << run;
        QTest::newRow("complete after incomplete, its files no longer selected")
            << "incomplete" << true << 0 << added << false << QByteArray("4") << false << run << QByteArray("0|") << run
            << run;
        QTest::newRow("incomplete after incomplete: merged")
            << "incomplete" << false << 0 << merged << false << QByteArray("9") << true << both << QByteArray("0|")
            << run << run;
        QTest::newRow("archive, complete after complete: replaced whole")
            << "complete" << true << 1 << added << false << QByteArray("4") << false << run << QByteArray("0|") << both
            << run;
        QTest::newRow("archive, incomplete after complete, holding less: incomplete")
            << "complete" << false << 1 << takenOver << false << QByteArray("4") << true << run << QByteArray("0|")
            << run << run;
        QTest::newRow("archive, incomplete after complete, holding all it held: still complete")
            << "complete" << false << 1 << extended << false << QByteArray("4") << false << both << QByteArray("0|")
            << run << both;
        QTest::newRow("archive, incomplete after incomplete: replaced whole")
            << "incomplete" << false << 1 << added << false << QByteArray("4") << true << run << QByteArray("0|") << run
            << run;
    }

    void rule()
    {
        QFETCH(QString, older);
        QFETCH(bool, complete);
        QFETCH(int, compression);
        QFETCH(int, outcome);
        QFETCH(bool, olderStays);
        QFETCH(QByteArray, size);
        QFETCH(bool, marked);
        QFETCH(QByteArrayList, files);
        QFETCH(QByteArray, olderEncryption);
        QFETCH(QByteArrayList, selected);
        QFETCH(QByteArrayList, stored);
        const QByteArray olderLine = versionAt("01/03/2026 10:00:00", "9", compression, olderEncryption);
        QByteArray text = "<STATS>\r\nStatus=Success\r\n</STATS>\r\n\r\n<VERSIONS>\r\n"
            + (older.isEmpty() ? QByteArray() : olderLine + "\r\n") + kOther + "\r\n</VERSIONS>\r\n\r\n";
        if (older == QLatin1String("incomplete"))
            text = versionmarks::MarkIncomplete(text, olderLine);
        text = versionmarks::MarkIncomplete(text, kOther);
        const std::filesystem::path olderList = restorelist::VersionListPath(kSet, versionmarks::VersionKey(olderLine));
        // The modes kept for copies on a disk that holds none follow the list; a newer copy's wins.
        const versionmodes::Modes olderModes { { "/s/a", 0600 }, { "/s/b", 0755 } };
        if (!older.isEmpty()) {
            std::filesystem::create_directories(olderList.parent_path());
            testsupport::writeFile(olderList, "/s/a\r\n/s/b\r\n");
            versionmodes::Write(kSet, versionmarks::VersionKey(olderLine), olderModes);
        }

        keptversion::StoredVersion version;
        version.line = VersionLine::Parse(versionAt("05/03/2026 14:07:09", "4", compression));
        version.files = std::vector<QByteArray>(stored.begin(), stored.end());
        version.complete = complete;
        version.selected = std::vector<QByteArray>(selected.begin(), selected.end());
        const versionmodes::Modes storedModes { { "/s/a", 0604 }, { "/s/b", 0700 }, { "/s/c", 0640 } };
        for (const QByteArray& file : stored)
            version.modes.insert_or_assign(file, storedModes.at(file));
        QByteArray saved;
        int saves = 0;
        const keptversion::Kept kept = keptversion::Keep(kSet, text, version, [&](QByteArray& written) {
            saved = written;
            ++saves;
        });
        QCOMPARE(int(kept.outcome), outcome);
        QCOMPARE(saves, 1);

        const QByteArray left = olderStays ? olderLine
                                           : versionAt("05/03/2026 14:07:09", size.constData(), compression);
        QCOMPARE(versionLines(saved), QByteArrayList({ left, kOther }));
        QCOMPARE(kept.line, left); // the line that names what was stored
        QCOMPARE(versionmarks::IsIncomplete(saved, left), marked);
        QSet<QByteArray> marks { versionmarks::VersionKey(kOther) };
        if (marked)
            marks << versionmarks::VersionKey(left);
        QCOMPARE(versionmarks::IncompleteKeys(saved), marks);
        QCOMPARE(listed(left), QSet<QByteArray>(files.begin(), files.end()));
        QCOMPARE(std::filesystem::exists(olderList), olderStays); // a list no line names is gone
        versionmodes::Modes modes;
        for (const QByteArray& file : files)
            modes[file] = version.modes.contains(file) ? version.modes.at(file) : olderModes.at(file);
        QCOMPARE(versionmodes::Read(kSet, versionmarks::VersionKey(left)), modes);
        QCOMPARE(std::filesystem::exists(restorelist::VersionModesPath(kSet, versionmarks::VersionKey(olderLine))),
            olderStays);
    }

    // A version's modes file is read line by line: a modes file gives its files' and folders'
    // modes; a file that is not one (a large text, a line longer than any path, a modes line
    // among other text) gives none, and is never read whole into memory.
    void modesFileRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("modesFile");
        const QByteArray modes = "0600 /s/a\r\n0750 /s/b/\r\n";
        const QByteArray lines = QByteArray("not a line of modes\n").repeated(4 * 1024 * 1024);
        QTest::newRow("a modes file") << modes << true;
        QTest::newRow("64 MiB of text lines, then modes") << lines + modes << false;
        QTest::newRow("one line of 64 MiB, then modes") << QByteArray(64 * 1024 * 1024, '7') + '\n' + modes << false;
        QTest::newRow("modes, then text") << modes + "not a line of modes\n" << false;
    }

    void modesFileRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, modesFile);
        const std::filesystem::path path = restorelist::VersionModesPath(kSet, "key");
        std::filesystem::create_directories(path.parent_path());
        testsupport::writeFile(path, text);
        text.clear();
        const versionmodes::Modes expected { { "/s/a", 0600 }, { "/s/b/", 0750 } };
        QCOMPARE(versionmodes::Read(kSet, "key"), modesFile ? expected : versionmodes::Modes());
    }
};

QTEST_GUILESS_MAIN(tstKeptVersion)
#include "tstKeptVersion.moc"
