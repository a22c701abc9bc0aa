// The set reader on the text the new-set writer makes: the values it takes for the kept
// version count and the passive flag, the forms its writers store.
#include "core/setreader.h"
#include "support/errornumber.h"
#include "support/testsupport.h"

#include <QTest>

class tstSetReader : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void keepVersions_data();
    void keepVersions();
    void passiveFlag_data();
    void passiveFlag();

private:
    // The new-set fixture with the line "key=<from>" changed to "key=<to>".
    static QByteArray setText(const QByteArray& line, const QByteArray& changed);
};

QByteArray tstSetReader::setText(const QByteArray& line, const QByteArray& changed)
{
    QByteArray text = testsupport::readFile(TARVEX_FIXTURES_DIR "/setfiles/new.sbd");
    const QByteArray from = line + "\r\n";
    if (!text.contains(from))
        qFatal("The fixture has no line %s", line.constData());
    return text.replace(from, changed + "\r\n");
}

void tstSetReader::keepVersions_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kept");
    // The timestamp dialog offers 1 to 65535; a count below 1 loads and never prunes.
    QTest::newRow("above the 16-bit range") << QByteArray("40000") << 0 << 40000;
    QTest::newRow("the dialog's highest") << QByteArray("65535") << 0 << 65535;
    QTest::newRow("the dialog's lowest") << QByteArray("1") << 0 << 1;
    QTest::newRow("none, as older files hold") << QByteArray("0") << 0 << 0;
    QTest::newRow("one above the highest") << QByteArray("65536") << 6 << 0;
    QTest::newRow("no number") << QByteArray("seven") << 13 << 0;
}

void tstSetReader::keepVersions()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, error);
    QFETCH(int, kept);
    const QByteArray text = setText("KeepVersions=5", "KeepVersions=" + stored);
    setreader::LoadedSet loaded;
    QCOMPARE(testsupport::errorNumberOf([&] { loaded = setreader::ReadSet("Docs", text); }), error);
    if (error == 0)
        QCOMPARE(loaded.record.KeepVersions, kept);
}

void tstSetReader::passiveFlag_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("passive");
    // The new-set writer stores "True"/"False", the settings dialog "1"/"0".
    QTest::newRow("True") << QByteArray("True") << true;
    QTest::newRow("False") << QByteArray("False") << false;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
}

void tstSetReader::passiveFlag()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, passive);
    const setreader::LoadedSet loaded = setreader::ReadSet("Docs", setText("FTPPassive=True", "FTPPassive=" + stored));
    QCOMPARE(loaded.record.Dest(2).Type, int16_t(2));
    QCOMPARE(loaded.record.Dest(2).FTPPassive, passive);
}

QTEST_MAIN(tstSetReader)
#include "tstSetReader.moc"
