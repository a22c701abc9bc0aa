// The ordered collection: order, 1-based positions, case-blind keys, duplicate keys refused.
#include "platform/Collection.h"
#include "support/testsupport.h"

#include <QtTest>

// Checks that entries keep their insertion order while text keys still lead to the right ones
// after additions and removals. The tests share no collection: each builds its own, and keys
// builds a fresh one for each row of keys_data.
class tstCollection : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void orderAndPositions()
    {
        Collection<QString> c;
        QVERIFY(c.add(QStringLiteral("a")));
        QVERIFY(c.add(QStringLiteral("b"), QStringLiteral("KeyB")));
        QVERIFY(c.add(QStringLiteral("c")));
        QCOMPARE(c.count(), size_t(3));
        QCOMPARE(c.item(1), QStringLiteral("a"));
        QCOMPARE(c.item(3), QStringLiteral("c"));
        QStringList seen;
        for (const QString& s : std::as_const(c))
            seen << s;
        QCOMPARE(seen, QStringList({ "a", "b", "c" }));
        // With three entries the valid positions are 1 to 3, so 0 and 4 are the nearest ones
        // outside at either end.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, c.item(0));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, c.item(4));
    }

    void keys_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << "Readme.TXT" << "Readme.TXT" << true;
        QTest::newRow("other case") << "Readme.TXT" << "README.txt" << true;
        QTest::newRow("non-ASCII case") << QStringLiteral("Ärger") << QStringLiteral("äRGER") << true;
        QTest::newRow("different") << "a.txt" << "a.tx" << false;
        QTest::newRow("empty key is no key") << "a" << "" << false;
    }
    void keys()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        Collection<int> c;
        c.add(1, stored);
        QCOMPARE(c.contains(asked), found);
        if (found) {
            QCOMPARE(c.item(asked), 1);
            QVERIFY(!c.add(2, asked)); // a present key fails and adds nothing
            QCOMPARE(c.count(), size_t(1));
        } else {
            QVERIFY_THROWS_EXCEPTION(std::out_of_range, c.item(asked));
        }
    }

    void removeKeepsKeysInStep()
    {
        Collection<int> c;
        c.add(1, QStringLiteral("one"));
        c.add(2, QStringLiteral("two"));
        c.add(3, QStringLiteral("three"));
        // The key matches "one" despite its case. The entries behind it move up, 2 to position 1
        // and 3 to position 2, and "three" must follow its entry to the new place.
        c.remove(QStringLiteral("ONE"));
        QCOMPARE(c.item(QStringLiteral("three")), 3);
        QCOMPARE(c.item(1), 2);
        // An integer argument removes by position. This takes out 2, and its key "two" must go
        // with it.
        c.remove(1);
        QCOMPARE(c.count(), size_t(1));
        QVERIFY(!c.contains(QStringLiteral("two")));
        QVERIFY(c.add(2, QStringLiteral("two"))); // the freed key can be used again
        // The entry added again goes to the end, behind 3, and not back to its old place.
        QCOMPARE(c.item(2), 2);
    }
};

QTEST_APPLESS_MAIN(tstCollection)
#include "tstCollection.moc"
