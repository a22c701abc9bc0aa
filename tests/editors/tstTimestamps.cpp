// The timestamp dialog: its formats and previews (checked against `date` under two
// locales), the labels it reads and writes, and the dialog driven through its controls.

#include "core/globals.h"
#include "editors/frmTimeStampSettings.h"
#include "editors/timestampcaller.h"
#include "editors/timestamps.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

using timestamps::DialogState;
using timestamps::LabelTexts;

// An editor with the seven hidden labels.
class FakeEditor : public QWidget, public TimestampCaller
{
public:
    // Each label pointer has to be filled before set() dereferences it. The labels are children of
    // this widget, so Qt deletes them with it. A default LabelTexts supplies the starting values:
    // accuracy 3, position 3, mode 0, 7 versions, period 30, unit 0.
    FakeEditor()
    {
        for (QLabel** label : all())
            *label = new QLabel(this);
        set(LabelTexts());
    }
    // The returned struct holds pointers, so a caller that sets text through its copy changes the
    // same labels that texts() reads.
    Labels timestampLabels() override { return m_labels; }
    void set(const LabelTexts& t)
    {
        m_labels.lblTSAccurancy->setText(t.accurancy);
        m_labels.lblTSFormat->setText(t.format);
        m_labels.lblTSFormatIndex->setText(t.formatIndex);
        m_labels.lblTSDelete->setText(t.deleteMode);
        m_labels.lblTSDeleteParam0->setText(t.keepVersions);
        m_labels.lblTSDeleteParam1->setText(t.period);
        m_labels.lblTSDeleteParam2->setText(t.periodUnit);
    }
    // The order is accuracy, format, position, mode, count, period, unit. Tests index into it: 3
    // is the mode and 4 the count. The const_cast is needed because all() hands out writable
    // addresses; the labels are only read here.
    QStringList texts() const
    {
        QStringList out;
        for (QLabel** label : const_cast<FakeEditor*>(this)->all())
            out << (*label)->text();
        return out;
    }

private:
    // Returns the addresses of the pointer members, not the pointers, so that the constructor can
    // assign through them. The order of this list fixes the order of texts().
    std::array<QLabel**, 7> all()
    {
        return { &m_labels.lblTSAccurancy, &m_labels.lblTSFormat, &m_labels.lblTSFormatIndex, &m_labels.lblTSDelete,
            &m_labels.lblTSDeleteParam0, &m_labels.lblTSDeleteParam1, &m_labels.lblTSDeleteParam2 };
    }
    Labels m_labels;
};

// The first tests call the timestamps functions directly, with no widget. The dialog tests open
// the form on a FakeEditor, work its controls and compare the editor's labels afterwards. Each
// slot ending in _data supplies the rows for the slot of the same name without the suffix.
class tstTimestamps : public QObject
{
    Q_OBJECT

private:
    // Installed by raw pointer in init(), so it has to stay alive while the tests run; as a member
    // it does.
    platform::ManualClock m_clock { QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33)) };

    // Opens the dialog for editor; it is modal, so it is driven while shown.
    frmTimeStampSettings* open(FakeEditor& editor)
    {
        // The dialog gets its editor through this static member, not through an argument, so it is
        // set before the instance is fetched and shown.
        frmTimeStampSettings::frmParent = &editor;
        frmTimeStampSettings* dialog = frmTimeStampSettings::instance();
        // show() returns at once, which leaves the test free to click and type; a nested exec()
        // loop would block here.
        dialog->show();
        return dialog;
    }

private slots:
    // QtTest runs this before every test function, and before every data row of one. The start
    // date and time are set after the reset so that the reset cannot overwrite them.
    void init()
    {
        testsupport::ResetGlobals();
        platform::Clock::setInstance(&m_clock);
        // Day first: the previews expected below are for 5 March, not 3 May.
        ProgramStartDate = "05/03/2024";
        ProgramStartTime = "14:07:00";
    }
    // Detaches the clock before the test object, which owns it, is destroyed.
    void cleanupTestCase() { platform::Clock::setInstance(nullptr); }

    void formatTable();
    void previewsMatchDate_data();
    void previewsMatchDate();
    void monthNamesMatchDate_data();
    void monthNamesMatchDate();
    void loadLabels_data();
    void loadLabels();
    void writeLabels();
    void dialogOpensFromDefaults();
    void dialogRefillsByAccuracy();
    void dialogKeepsHiddenPeriodMode();
    void dialogStopsLoadingAtBadPosition();
    void dialogCountStartsAtOne();
    void dialogCancelWritesNothing();
};

// Accuracy runs from 0 to 3, and a value on either side gives an empty list. The default position
// is the last entry of its list: three month formats give 2, four day formats give 3, the single
// hour format gives 0.
void tstTimestamps::formatTable()
{
    QCOMPARE(timestamps::FormatsFor(0).size(), 3);
    QCOMPARE(timestamps::FormatsFor(1).size(), 4);
    // The # leaves no character in the preview: this format shows as -2024_03_05--14- for 5 March,
    // 14:07.
    QCOMPARE(timestamps::FormatsFor(2), QStringList { "-yyyy_mm_dd-#-hh-" });
    // The same letters mm mean the month in a date such as yyyy_mm and the minutes after hh, so
    // this entry ends in (14.07) for 14:07.
    QCOMPARE(timestamps::FormatsFor(3).at(3), QString("mmmm dd, yyyy# (hh.mm)"));
    QVERIFY(timestamps::FormatsFor(4).isEmpty());
    QVERIFY(timestamps::FormatsFor(-1).isEmpty());
    QCOMPARE(timestamps::DefaultPosition(0), 2);
    QCOMPARE(timestamps::DefaultPosition(1), 3);
    QCOMPARE(timestamps::DefaultPosition(2), 0);
    QCOMPARE(timestamps::DefaultPosition(3), 3);
}

// The twelve rows cover each position of the four lists (3 + 4 + 1 + 4), so a format added to a
// list needs a row here as well.
void tstTimestamps::previewsMatchDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("strftime"); // what `date` prints for the same folder name
    const struct {
        int accuracy, position;
        const char* strftime;
    } rows[] = {
        { 0, 0, "-%Y_%m-" },
        { 0, 1, "%Y %B" },
        { 0, 2, "%B %Y" },
        { 1, 0, "-%Y_%m_%d-" },
        { 1, 1, "%Y %B %d" },
        { 1, 2, "%d %B %Y" },
        { 1, 3, "%B %d, %Y" },
        { 2, 0, "-%Y_%m_%d--%H-" },
        { 3, 0, "-%Y_%m_%d--%H_%M-" },
        { 3, 1, "%Y %B %d (%H.%M)" },
        { 3, 2, "%d %B %Y (%H.%M)" },
        { 3, 3, "%B %d, %Y (%H.%M)" },
    };
    // Two locales times twelve formats give 24 rows, tagged like "de_DE 0.1" for locale, accuracy
    // and position.
    for (const char* locale : { "en_US", "de_DE" }) {
        for (const auto& row : rows) {
            QTest::addRow("%s %d.%d", locale, row.accuracy, row.position)
                << locale << row.accuracy << row.position << QString::fromLatin1(row.strftime);
        }
    }
}

void tstTimestamps::previewsMatchDate()
{
    QFETCH(QString, locale);
    QFETCH(int, accuracy);
    QFETCH(int, position);
    QFETCH(QString, strftime);
    // Must be the same moment as the -d argument given to `date` below.
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 7));
    QProcess date;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LC_TIME, so if it stayed set in the environment the locale chosen for the
    // row would have no effect.
    env.remove("LC_ALL");
    env.insert("LC_TIME", locale + ".UTF-8");
    date.setProcessEnvironment(env);
    // The arguments go to the program as a list without a shell, so the spaces and brackets in a
    // format need no quoting.
    date.start("date", { "-d", "2024-03-05 14:07", "+" + strftime });
    QVERIFY(date.waitForFinished());
    // trimmed() removes the newline that `date` prints at the end.
    const QString expected = QString::fromUtf8(date.readAllStandardOutput()).trimmed();
    // Without the German locale `date` falls back to English month names, and the comparison would
    // fail as if Preview were wrong. Only German rows with %B can show this, so the others pass
    // the check.
    QVERIFY2(locale != "de_DE" || expected.contains(QString::fromUtf8("März")) || !strftime.contains("%B"),
        "de_DE.UTF-8 is not generated (scripts/install-deps makes it)");
    QCOMPARE(timestamps::Preview(timestamps::FormatsFor(accuracy).at(position), start, QLocale(locale)), expected);
}

void tstTimestamps::monthNamesMatchDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("month");
    for (const char* locale : { "en_US", "de_DE" }) {
        // Day 28 exists in every month, so one date pattern serves all twelve.
        for (int month = 1; month <= 12; ++month)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(locale)).arg(month))) << locale << month;
    }
}

void tstTimestamps::monthNamesMatchDate()
{
    QFETCH(QString, locale);
    QFETCH(int, month);
    QProcess date;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LC_ALL");
    env.insert("LC_TIME", locale + ".UTF-8");
    date.setProcessEnvironment(env);
    // The month is padded to two digits: 2 gives 2025-02-28.
    date.start("date", { "-d", QString("2025-%1-28").arg(month, 2, 10, QChar('0')), "+%B %Y" });
    QVERIFY(date.waitForFinished());
    // The last minute of the day shows that a late time does not move the preview to another date.
    const QDateTime when(QDate(2025, month, 28), QTime(23, 59));
    QCOMPARE(timestamps::Preview("mmmm yyyy", when, QLocale(locale)),
        QString::fromUtf8(date.readAllStandardOutput()).trimmed());
}

void tstTimestamps::loadLabels_data()
{
    // Six texts, without the format: the position label selects the format, so the format text is
    // not an input here.
    QTest::addColumn<QStringList>("labels"); // accuracy index mode count period unit
    QTest::addColumn<QList<int>>("state");   // accuracy position mode versions period unit
    QTest::addColumn<bool>("complete");
    QTest::newRow("editors' first values")
        << QStringList { "3", "3", "0", "7", "30", "0" } << QList<int> { 3, 3, 0, 7, 30, 0 } << true;
    QTest::newRow("day, keep 5") << QStringList { "1", "1", "1", "5", "30", "0" } << QList<int> { 1, 1, 1, 5, 30, 0 }
                                 << true;
    QTest::newRow("period mode in hours")
        << QStringList { "0", "0", "2", "7", "12", "1" } << QList<int> { 0, 0, 2, 7, 12, 1 } << true;
    // The hour list has one entry, so position 3 does not exist. Accuracy 2 is kept with its
    // default position 0, and the later labels are not read: mode stays 0 and the count 7, despite
    // the 1 and the 9.
    QTest::newRow("position beyond the hour list stops after the accuracy")
        << QStringList { "2", "3", "1", "9", "30", "0" } << QList<int> { 2, 0, 0, 7, 30, 0 } << false;
    QTest::newRow("accuracy not a number stops at once")
        << QStringList { "x", "1", "1", "9", "30", "0" } << QList<int> { 3, 3, 0, 7, 30, 0 } << false;
    QTest::newRow("accuracy out of range")
        << QStringList { "4", "0", "1", "9", "30", "0" } << QList<int> { 3, 3, 0, 7, 30, 0 } << false;
    // Unlike a bad accuracy or count, a bad mode does not end the loading: the count 9 after it is
    // still taken.
    QTest::newRow("unknown mode keeps keep-all")
        << QStringList { "1", "0", "x", "9", "30", "0" } << QList<int> { 1, 0, 0, 9, 30, 0 } << true;
    QTest::newRow("count 0 becomes 1") << QStringList { "1", "0", "1", "0", "30", "0" }
                                       << QList<int> { 1, 0, 1, 1, 30, 0 } << true;
    QTest::newRow("negative count becomes 1")
        << QStringList { "1", "0", "1", "-3", "30", "0" } << QList<int> { 1, 0, 1, 1, 30, 0 } << true;
    // What was read before the bad count is kept, here mode 1; the period 12 and unit 1 after it
    // are not reached.
    QTest::newRow("count not a number stops there")
        << QStringList { "1", "0", "1", "many", "12", "1" } << QList<int> { 1, 0, 1, 7, 30, 0 } << false;
    // Numbers that are too large are cut to the limit, 70000 to 65535 and 400 to 365, and loading
    // still counts as complete.
    QTest::newRow("count above the box") << QStringList { "1", "0", "1", "70000", "400", "0" }
                                         << QList<int> { 1, 0, 1, 65535, 365, 0 } << true;
    QTest::newRow("unit out of range") << QStringList { "1", "0", "2", "4", "12", "2" }
                                       << QList<int> { 1, 0, 2, 4, 12, 0 } << false;
}

void tstTimestamps::loadLabels()
{
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, state);
    QFETCH(bool, complete);
    LabelTexts t;
    t.accurancy = labels[0];
    t.formatIndex = labels[1];
    t.deleteMode = labels[2];
    t.keepVersions = labels[3];
    t.period = labels[4];
    t.periodUnit = labels[5];
    // Starts as the opposite of the expected value, so the test fails if LoadLabels leaves the
    // flag untouched.
    bool done = !complete;
    const DialogState s = timestamps::LoadLabels(t, &done);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QList<int> { s.accuracy, s.position, s.mode, s.versions, s.period, s.unit }), state);
    QCOMPARE(done, complete);
}

// The format text is looked up, not stored in the state: accuracy 1 and position 2 give the third
// day format. Period and unit are written even though mode 1 does not use them.
void tstTimestamps::writeLabels()
{
    DialogState s;
    s.accuracy = 1;
    s.position = 2;
    s.mode = 1;
    s.versions = 12;
    s.period = 3;
    s.unit = 1;
    const LabelTexts t = timestamps::WriteLabels(s);
    QCOMPARE(
        (QStringList { t.accurancy, t.format, t.formatIndex, t.deleteMode, t.keepVersions, t.period, t.periodUnit }),
        (QStringList { "1", "dd mmmm yyyy", "2", "1", "12", "3", "1" }));
}

void tstTimestamps::dialogOpensFromDefaults()
{
    FakeEditor editor;
    frmTimeStampSettings* dialog = open(editor);
    QCOMPARE(dialog->lblItem[0]->text(), QString("Timestamp &accuracy up to:"));
    QCOMPARE(dialog->lblItem[0]->buddy(), dialog->cmbAccurancy);
    QCOMPARE(dialog->cmbAccurancy->currentText(), QString("minute"));
    QCOMPARE(dialog->cmbTimestampFormat->count(), 4);
    QCOMPARE(dialog->cmbTimestampFormat->currentIndex(), 3);
    // The expected text is computed because the month name depends on the locale the test runs
    // under.
    QCOMPARE(dialog->cmbTimestampFormat->currentText(),
        timestamps::Preview("mmmm dd, yyyy# (hh.mm)", QDateTime(QDate(2024, 3, 5), QTime(14, 7))));
    QVERIFY(dialog->optRemoveVersions[0]->isChecked());
    QVERIFY(!dialog->txtVersions->isEnabled());
    QCOMPARE(dialog->txtVersions->value(), 7);
    QVERIFY(dialog->optRemoveVersions[2]->isHidden());

    QTest::mouseClick(dialog->optRemoveVersions[1], Qt::LeftButton);
    QVERIFY(dialog->txtVersions->isEnabled());
    dialog->txtVersions->setValue(4);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    // The label receives the format pattern, not the preview shown in the combo box.
    QCOMPARE(editor.texts(), (QStringList { "3", "mmmm dd, yyyy# (hh.mm)", "3", "1", "4", "30", "0" }));
    QVERIFY(dialog->isHidden());
}

void tstTimestamps::dialogRefillsByAccuracy()
{
    FakeEditor editor;
    frmTimeStampSettings* dialog = open(editor);
    dialog->cmbAccurancy->setCurrentIndex(1);
    QCOMPARE(dialog->cmbTimestampFormat->count(), 4);
    QCOMPARE(dialog->cmbTimestampFormat->currentIndex(), 3);
    // Accuracies 3 and 1 both have four formats with default 3, so the step to the one-entry hour
    // list is what makes a refill visible in the count.
    dialog->cmbAccurancy->setCurrentIndex(2);
    QCOMPARE(dialog->cmbTimestampFormat->count(), 1);
    QCOMPARE(dialog->cmbTimestampFormat->currentText(), QString("-2024_03_05--14-"));
    dialog->cmbAccurancy->setCurrentIndex(0);
    QCOMPARE(dialog->cmbTimestampFormat->count(), 3);
    QCOMPARE(dialog->cmbTimestampFormat->currentIndex(), 2);
    dialog->cmbTimestampFormat->setCurrentIndex(0);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QCOMPARE(editor.texts(), (QStringList { "0", "-yyyy_mm-", "0", "0", "7", "30", "0" }));
}

// The period option is hidden in the dialog but still holds the checked state, so pressing OK
// hands mode 2, period 12 and unit 1 back unchanged.
void tstTimestamps::dialogKeepsHiddenPeriodMode()
{
    FakeEditor editor;
    LabelTexts t;
    t.deleteMode = "2";
    t.period = "12";
    t.periodUnit = "1";
    editor.set(t);
    frmTimeStampSettings* dialog = open(editor);
    QVERIFY(dialog->optRemoveVersions[2]->isChecked());
    QVERIFY(!dialog->optRemoveVersions[0]->isChecked());
    QVERIFY(!dialog->optRemoveVersions[1]->isChecked());
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QCOMPARE(editor.texts(), (QStringList { "3", "mmmm dd, yyyy# (hh.mm)", "3", "2", "7", "12", "1" }));
}

// The same stop as in the loadLabels row, seen in the controls: the labels ask for mode 1 and 9
// versions, but the dialog shows keep-all and 7.
void tstTimestamps::dialogStopsLoadingAtBadPosition()
{
    FakeEditor editor;
    LabelTexts t;
    t.accurancy = "2";
    t.formatIndex = "3";
    t.deleteMode = "1";
    t.keepVersions = "9";
    editor.set(t);
    frmTimeStampSettings* dialog = open(editor);
    QCOMPARE(dialog->cmbAccurancy->currentIndex(), 2);
    QVERIFY(dialog->optRemoveVersions[0]->isChecked());
    QCOMPARE(dialog->txtVersions->value(), 7);
    dialog->close();
}

// "Keep only last" 0 would remove every backup: OK refuses it with a message naming the
// field, and keeps the dialog open; a count from 1 goes through.
void tstTimestamps::dialogCountStartsAtOne()
{
    // Has to exist before OK is clicked, so that the message is recorded here for the checks
    // below.
    platform::ScriptedMsgBox box;
    FakeEditor editor;
    frmTimeStampSettings* dialog = open(editor);
    QTest::mouseClick(dialog->optRemoveVersions[1], Qt::LeftButton);
    // Selecting the old 7 makes the typed digit replace it instead of being added to it.
    dialog->txtVersions->selectAll();
    QTest::keyClicks(dialog->txtVersions, "0");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, QString("Keep only last: please type a number of versions from 1 to 65535."));
    // Index 3 is the mode: the label still says 0 although option 1 is selected in the dialog.
    QCOMPARE(editor.texts().at(3), QString("0")); // nothing written back
    dialog->txtVersions->selectAll();
    QTest::keyClicks(dialog->txtVersions, "3");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QVERIFY(dialog->isHidden());
    QCOMPARE(editor.texts().mid(3, 2), (QStringList { "1", "3" }));
}

void tstTimestamps::dialogCancelWritesNothing()
{
    FakeEditor editor;
    frmTimeStampSettings* dialog = open(editor);
    // Changes a control first, so that a cancel that wrote back would show up as accuracy 0.
    dialog->cmbAccurancy->setCurrentIndex(0);
    QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
    QCOMPARE(editor.texts(), (QStringList { "3", "mmmm dd, yyyy# (hh.mm)", "3", "0", "7", "30", "0" }));
    // The next opening starts afresh from the labels.
    frmTimeStampSettings* again = open(editor);
    QVERIFY(again != dialog);
    QCOMPARE(again->cmbAccurancy->currentIndex(), 3);
    again->close();
}

// Creates the QApplication that the widgets need. The moc include follows because the Q_OBJECT
// class is defined in this source file, not in a header.
QTEST_MAIN(tstTimestamps)
#include "tstTimestamps.moc"
