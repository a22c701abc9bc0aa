// The message-box service's dialog, registered by initGui: the buttons, default button,
// icon and texts of each style, and the answer of the button pressed.
#include "gui/gui.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// What the shown box looked like.
struct Seen {
    // Stays false if no box came up, which tells an unanswered call from a box that merely had
    // default properties.
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Once the next box is up: records it, then presses button (or Escape for NoButton).
void answerBox(Seen* seen, QMessageBox::StandardButton button)
{
    // MsgBox blocks until the box is closed, so the answer has to be armed before the call; the
    // timer then fires inside the box's own event loop. The lambda copies the pointer, so the Seen
    // must live until MsgBox returns.
    QTimer::singleShot(0, [=] {
        QMessageBox* box = nullptr;
        // Repeats the lookup while events are processed, as the box may not be up at the first
        // try. On a timeout the macro returns from the lambda only, and the test function carries
        // on.
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
        // All properties are read before the press, since the press closes the box and the pointer
        // may not outlast it.
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        // defaultButton() is null when the box has none, which is recorded as NoButton.
        seen->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        if (button == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

} // namespace

class tstMsgBoxDialog : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once, before the first init(). ResetGlobals therefore runs after the dialog
    // is registered and must leave the registration in place, or the tests below would get no box.
    void initTestCase() { QVERIFY(gui::initGui()); }
    void init() { testsupport::ResetGlobals(); }

    void stylesAndAnswers_data()
    {
        // Each row must stream its values in this order and with exactly these types, as QtTest
        // checks them at run time. Hence the int() casts around the style and answer constants.
        QTest::addColumn<int>("style");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QMessageBox::StandardButton>("press"); // NoButton: Escape
        QTest::addColumn<int>("answer");
        using B = QMessageBox;
        // A lone B::Ok is a StandardButton, not the flags type of the column, so it is wrapped;
        // the rows that join buttons with | already have the right type.
        QTest::newRow("OK only, information")
            << int(platform::vbOKOnly | platform::vbInformation) << B::StandardButtons(B::Ok) << B::Ok << B::Information
            << B::Ok << int(platform::vbOK);
        // Without a default-button flag the first button of the style is the default, here OK.
        QTest::newRow("OK/Cancel, no icon: OK")
            << int(platform::vbOKCancel) << (B::Ok | B::Cancel) << B::Ok << B::NoIcon << B::Ok << int(platform::vbOK);
        QTest::newRow("OK/Cancel: Escape is Cancel")
            << int(platform::vbOKCancel | platform::vbExclamation) << (B::Ok | B::Cancel) << B::Ok << B::Warning
            << B::NoButton << int(platform::vbCancel);
        // The pressed button differs from the default, so an answer taken from the default (Abort)
        // would fail the row.
        QTest::newRow("Abort/Retry/Ignore, critical")
            << int(platform::vbAbortRetryIgnore | platform::vbCritical) << (B::Abort | B::Retry | B::Ignore) << B::Abort
            << B::Critical << B::Ignore << int(platform::vbIgnore);
        // The default counts along the style's own order: Yes, No, Cancel, so the third is Cancel,
        // wherever the platform places the buttons.
        QTest::newRow("Yes/No/Cancel, third default")
            << int(platform::vbYesNoCancel | platform::vbDefaultButton3) << (B::Yes | B::No | B::Cancel) << B::Cancel
            << B::NoIcon << B::No << int(platform::vbNo);
        QTest::newRow("Yes/No/Cancel: Escape is Cancel")
            << int(platform::vbYesNoCancel | platform::vbQuestion) << (B::Yes | B::No | B::Cancel) << B::Yes
            << B::Question << B::NoButton << int(platform::vbCancel);
        // The default is No but Yes is pressed, so the answer has to follow the click.
        QTest::newRow("Yes/No, second default")
            << int(platform::vbYesNo | platform::vbQuestion | platform::vbDefaultButton2) << (B::Yes | B::No) << B::No
            << B::Question << B::Yes << int(platform::vbYes);
        QTest::newRow("Retry/Cancel") << int(platform::vbRetryCancel | platform::vbExclamation)
                                      << (B::Retry | B::Cancel) << B::Retry << B::Warning << B::Cancel
                                      << int(platform::vbCancel);
    }
    void stylesAndAnswers()
    {
        QFETCH(int, style);
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(QMessageBox::StandardButton, defaultButton);
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QMessageBox::StandardButton, press);
        QFETCH(int, answer);
        Seen seen;
        answerBox(&seen, press);
        QCOMPARE(platform::MsgBox(QStringLiteral("Replace the file?"), style, QStringLiteral("Restore")), answer);
        // Checked before the properties: a Seen that was never filled already holds NoIcon, which
        // would match the rows without an icon.
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Restore"));
        QCOMPARE(seen.text, QStringLiteral("Replace the file?"));
        QCOMPARE(seen.icon, icon);
        QCOMPARE(seen.buttons, buttons);
        QCOMPARE(seen.defaultButton, defaultButton);
    }

    void defaultTitle()
    {
        platform::SetDefaultTitle(QStringLiteral("Tarvex 1.4"));
        Seen seen;
        answerBox(&seen, QMessageBox::Ok);
        // Called with the text alone: the title falls back to the default one and the box can be
        // answered with OK.
        QCOMPARE(platform::MsgBox(QStringLiteral("Done")), int(platform::vbOK));
        QCOMPARE(seen.title, QStringLiteral("Tarvex 1.4"));
    }

    // Unattended or scripted, the registered dialog is never shown.
    void unattendedAndScriptedShowNothing()
    {
        bool shown = false;
        // Notes a box that should not be there and also closes it, so that a failure is reported
        // instead of leaving the test blocked in the box.
        const auto closeAnyBox = [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shown = true;
                box->close();
            }
        };
        QStringList logged;
        platform::SetUnattendedLogger([&](const QString& text) { logged << text; });
        platform::SetUnattended(true);
        QTimer::singleShot(0, closeAnyBox);
        // For Retry/Cancel the unattended answer is Retry, the first button, and not Cancel.
        QCOMPARE(platform::MsgBox(QStringLiteral("Disk full"), platform::vbRetryCancel, QStringLiteral("T")),
            int(platform::vbRetry));
        // With no box there was no event loop inside MsgBox, so the zero timer is still pending.
        // Running it here looks for a stray box before the next part starts.
        QCoreApplication::processEvents();
        // One log line holds title and text, "T" and "Disk full" joined by a colon and a space.
        QCOMPARE(logged, QStringList { QStringLiteral("T: Disk full") });
        // Switched off so that the next answer comes from the script and not from the unattended
        // mode.
        platform::SetUnattended(false);

        platform::ScriptedMsgBox script;
        // The answer must be queued before the call that takes it.
        script.queue(platform::vbNo);
        QTimer::singleShot(0, closeAnyBox);
        QCOMPARE(platform::MsgBox(QStringLiteral("Overwrite?"), platform::vbYesNo), int(platform::vbNo));
        QCoreApplication::processEvents();
        // Covers both parts, since the two timers set the same flag.
        QVERIFY(!shown);
        QCOMPARE(script.shown().size(), size_t(1));
    }
};

QTEST_MAIN(tstMsgBoxDialog)
#include "tstMsgBoxDialog.moc"
