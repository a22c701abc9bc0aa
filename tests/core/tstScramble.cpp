#include "core/modSettings.h"
#include "support/testsupport.h"

#include <QTest>

class tstScramble : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void shift_data();
    void shift();
    void everyByteComesBack();
    void changesTheCallersText();
};

void tstScramble::shift_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("scrambled");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("\xE1\xE2\xE3");
    QTest::newRow("128 stays, first included") << QByteArray("\x80"
                                                             "a\x80")
                                               << QByteArray("\x80\xE1\x80");
    QTest::newRow("high bytes come down") << QByteArray("\xFF\x81") << QByteArray("\x7F\x01");
    QTest::newRow("NUL becomes 128") << QByteArray("a\0b", 3) << QByteArray("\xE1\x80\xE2");
}

void tstScramble::shift()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, scrambled);
    QByteArray text = plain;
    QCOMPARE(modSettings::ScramblePassword(text), scrambled);
}

void tstScramble::everyByteComesBack()
{
    QByteArray all;
    for (int c = 1; c < 256; ++c)
        all += char(c);
    QByteArray text = all;
    modSettings::ScramblePassword(text);
    QVERIFY(text != all);
    modSettings::ScramblePassword(text);
    QCOMPARE(text, all);
}

void tstScramble::changesTheCallersText()
{
    QByteArray password = "pw";
    const QByteArray returned = modSettings::ScramblePassword(password);
    QCOMPARE(password, QByteArray("\xF0\xF7"));
    QCOMPARE(returned, password);
}

QTEST_APPLESS_MAIN(tstScramble)
#include "tstScramble.moc"
