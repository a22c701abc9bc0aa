/*
 * Tests two containers that signal trouble differently. clsFileInfo is a table of lower-cased
 * names with two dates, read by zero-based index; its failed additions show up as text in the last
 * error report. cDirList holds file entries reached by one-based position or by case-sensitive
 * name, and it throws VbError. Global state is reset before each test, so reports and flags do not
 * carry over.
 */
#include "core/cDirList.h"
#include "core/clsFileInfo.h"
#include "core/modErrHandler.h"
#include "support/testsupport.h"

#include <QTest>

class tstDirList : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void fileInfoFindsByLowerCaseName();
    void fileInfoGrowsAndRemoves();
    void fileInfoOutOfRangeGivesEmptyValues();
    void fileInfoFullTableReportsOverflow();
    void dirListAttributesAndKeys();
};

void tstDirList::fileInfoFindsByLowerCaseName()
{
    clsFileInfo info;
    // The start value 99 proves that Exists writes n even on a miss, here 0 for an empty table.
    int16_t n = 99;
    QVERIFY(!info.Exists(QStringLiteral("a"), n));
    QCOMPARE(n, int16_t(0));

    info.AddItem(QStringLiteral("other.doc"), 1.0, 2.0);
    info.AddItem(QStringLiteral("Report.TXT"), 45000.5, 45001.25);
    QVERIFY(info.Exists(QStringLiteral("report.txt"), n));
    QCOMPARE(n, int16_t(1));
    QCOMPARE(info.FileName(n), QStringLiteral("report.txt"));
    QCOMPARE(info.OldDate(n), 45000.5);
    QCOMPARE(info.NewDate(n), 45001.25);
    QVERIFY(!info.Exists(QStringLiteral("missing.txt"), n));
    // A miss leaves n at Count, one past the last record, so the result must be tested before n is
    // used as an index.
    QCOMPARE(n, info.Count);

    // The setter lower-cases as AddItem does; otherwise a renamed record could not be found by its
    // lower-case name.
    info.setFileName(0, QStringLiteral("NEW.doc"));
    info.setOldDate(0, 7.0);
    info.setNewDate(0, 8.0);
    QCOMPARE(info.FileName(0), QStringLiteral("new.doc"));
    QCOMPARE(info.OldDate(0), 7.0);
    QCOMPARE(info.NewDate(0), 8.0);
}

void tstDirList::fileInfoGrowsAndRemoves()
{
    clsFileInfo info;
    for (int i = 0; i < 33; ++i) // one more than the first capacity
        info.AddItem(QStringLiteral("f%1").arg(i), i, i + 0.5);
    QCOMPARE(info.Count, int16_t(33));
    for (int16_t i = 0; i < 33; ++i) {
        QCOMPARE(info.FileName(i), QStringLiteral("f%1").arg(i));
        QCOMPARE(info.NewDate(i), i + 0.5);
    }

    info.AddItem(QStringLiteral("f5"), 0, 0); // the same name may be held twice
    info.RemoveItem(QStringLiteral("F5"));    // removes the first one, closing the gap
    QCOMPARE(info.Count, int16_t(33));
    QCOMPARE(info.FileName(4), QStringLiteral("f4"));
    QCOMPARE(info.FileName(5), QStringLiteral("f6"));
    // The second "f5" went in at index 33 and moved down to 32 when the first was removed.
    QCOMPARE(info.FileName(32), QStringLiteral("f5"));
    QCOMPARE(info.FileName(33), QString()); // the record after the last is empty again

    info.RemoveItem(QStringLiteral("nothere"));
    QCOMPARE(info.Count, int16_t(33));
}

void tstDirList::fileInfoOutOfRangeGivesEmptyValues()
{
    clsFileInfo info;
    info.AddItem(QStringLiteral("a"), 1, 2);
    // Kept for comparison, so the check holds whatever the report contains at this point.
    const QString before = modErrHandler::LastReport();
    // Below the table, exactly at Count, and far beyond it: getters give empty values and setters
    // change nothing.
    for (const int16_t j : { int16_t(-1), int16_t(1), int16_t(500) }) {
        QCOMPARE(info.FileName(j), QString());
        QCOMPARE(info.OldDate(j), 0.0);
        QCOMPARE(info.NewDate(j), 0.0);
        info.setFileName(j, QStringLiteral("x"));
        info.setOldDate(j, 3);
    }
    QCOMPARE(info.Count, int16_t(1));
    QCOMPARE(info.FileName(0), QStringLiteral("a"));
    QCOMPARE(modErrHandler::LastReport(), before); // no error for these

    info.Count = 900; // a holder that sets Count past the table gets a report, not a crash
    info.AddItem(QStringLiteral("b"), 0, 0);
    QVERIFY(modErrHandler::LastReport().contains(QStringLiteral("clsFileInfo.AddItem(nam$='b'")));
    QVERIFY(modErrHandler::LastReport().contains(QStringLiteral("Number: 9 ")));
    // Index 899 is below the forced Count but outside the table, so the getter must check more
    // than Count.
    QCOMPARE(info.FileName(899), QString());
    QCOMPARE(info.Count, int16_t(900));
}

void tstDirList::fileInfoFullTableReportsOverflow()
{
    clsFileInfo info;
    // 32736 is 1023 times 32, the first capacity; another 32 would make 32768, one more than
    // int16_t can hold.
    for (int i = 0; i < 32736; ++i)
        info.AddItem(QStringLiteral("f"), 0, 0);
    QCOMPARE(info.Count, int16_t(32736));
    info.AddItem(QStringLiteral("one too many"), 0, 0);
    // A refused item leaves Count as it was, and its name cannot be found afterwards.
    QCOMPARE(info.Count, int16_t(32736));
    const QString report = modErrHandler::LastReport();
    QVERIFY2(report.contains(QStringLiteral("clsFileInfo.AddItem(nam$='one too many'")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("Number: 6 ")), qPrintable(report));
    int16_t n = 0;
    QVERIFY(!info.Exists(QStringLiteral("one too many"), n));
}

void tstDirList::dirListAttributesAndKeys()
{
    cDirList list;
    // 0x21 is 0x01 plus 0x20, the Windows read-only and archive bits, so the other flags must stay
    // false.
    const auto item = list.Add(0x21, 1.5, 2.5, 3.5, 5'000'000'000LL, QStringLiteral("a.txt"));
    QVERIFY(item->ReadOnly && item->Archive);
    QVERIFY(!item->Hidden && !item->System && !item->Directory && !item->Normal && !item->Temporary && !item->Compressed
        && !item->Offline);
    QCOMPARE(item->CreationTime, 1.5);
    QCOMPARE(item->LastAccessTime, 2.5);
    QCOMPARE(item->LastWriteTime, 3.5);
    QCOMPARE(item->FileSize, 5'000'000'000LL); // over 2 GiB kept whole
    QVERIFY(list.Add(0x1000 | 0x800 | 0x100 | 0x80 | 0x10 | 0x4 | 0x2, 0, 0, 0, 0, QStringLiteral("dir"))->Offline);

    // Names differing only in case are two entries, as they are two files here.
    list.Add(0, 0, 0, 0, 1, QStringLiteral("A.txt"));
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Item(QStringLiteral("A.txt"))->FileSize, 1);
    // Positions start at 1, and the entry found there is the one Add returned.
    QCOMPARE(list.Item(1), item);
    QStringList order;
    for (const auto& i : list)
        order << i->Filename;
    // Iteration follows the order of adding; sorting by bytes would put "A.txt" first.
    QCOMPARE(order, (QStringList { "a.txt", "dir", "A.txt" }));

    // Gives the number of the VbError thrown by f, or 0 if it returns normally, so a missing error
    // fails the comparison.
    const auto errorOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const VbError& e) {
            return e.number;
        }
        return 0;
    };
    // A name already held gives 457 and leaves the list at three entries.
    QCOMPARE(errorOf([&] { list.Add(0, 0, 0, 0, 0, QStringLiteral("a.txt")); }), 457);
    QCOMPARE(list.Count(), 3);
    // With three entries the valid positions are 1 to 3, so 0 and 4 both give 9, while an unknown
    // name gives 5.
    QCOMPARE(errorOf([&] { list.Item(0); }), 9);
    QCOMPARE(errorOf([&] { list.Item(4); }), 9);
    QCOMPARE(errorOf([&] { list.Item(QStringLiteral("B.txt")); }), 5);

    list.Clear();
    QCOMPARE(list.Count(), 0);
    list.Add(0, 0, 0, 0, 0, QStringLiteral("a.txt")); // its name is free again
    QCOMPARE(list.Count(), 1);
}

QTEST_GUILESS_MAIN(tstDirList)
#include "tstDirList.moc"
