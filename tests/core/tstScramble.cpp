/*
 * Checks the byte shift that hides a stored password and the reading back of such a text.
 * ScramblePassword moves bytes by 128, changes the caller's text in place and also returns it, so
 * a second call restores a text that holds no NUL. PlainPassword is then given scrambled and plain
 * stored forms and has to yield the typed bytes for both.
 */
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
    void plainPassword_data();
    void plainPassword();
};

void tstScramble::shift_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("scrambled");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("\xE1\xE2\xE3");
    // The literal is split because \x80a would be read as one hex escape. 128 is left alone, as
    // moving it by 128 would give NUL.
    QTest::newRow("128 stays, first included") << QByteArray("\x80"
                                                             "a\x80")
                                               << QByteArray("\x80\xE1\x80");
    QTest::newRow("high bytes come down") << QByteArray("\xFF\x81") << QByteArray("\x7F\x01");
    // The length is given because the constructor would otherwise stop at the NUL.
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
    // Starts at 1: NUL scrambles to 128, and 128 stays 128 on the second pass, so NUL would not
    // come back.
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
    // 'p' is 0x70 and becomes 0xF0, 'w' is 0x77 and becomes 0xF7.
    QCOMPARE(password, QByteArray("\xF0\xF7"));
    QCOMPARE(returned, password);
}

// A stored FTP password may be scrambled (as the program writes it) or plain (older files);
// both give the password typed, whatever characters it holds.
void tstScramble::plainPassword_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("storedPlain");
    const QList<std::pair<const char*, QByteArray>> passwords {
        { "ASCII", "s3cret!" },
        { "Cyrillic letters", "пароль" },
        { "blank and accent", "é è" },
        { "marks outside the common set", "~{}~" },
        { "ASCII and accents", "pässwörd" },
        { "empty", "" },
    };
    for (const auto& [name, typed] : passwords) {
        QTest::addRow("%s, stored scrambled", name) << typed << false;
        QTest::addRow("%s, stored plain", name) << typed << true;
    }
    // Letters without any ASCII character: their scrambled form reads as ASCII text too.
    QTest::newRow("accented letters only, stored scrambled") << QByteArray("äöü") << false;
}

void tstScramble::plainPassword()
{
    QFETCH(QByteArray, typed);
    QFETCH(bool, storedPlain);
    QByteArray stored = typed;
    if (!storedPlain)
        modSettings::ScramblePassword(stored);
    QCOMPARE(modSettings::PlainPassword(stored), typed);
}

QTEST_APPLESS_MAIN(tstScramble)
#include "tstScramble.moc"
