/*
 * Asks whether an existing file may be replaced and returns the reply as a number in a shared
 * variable. The details shown come from shared Warning values, read once when the window loads, so
 * they must be set before the first call of instance. Buttons, the close box and the countdown all
 * go through answer, which accepts one reply, stores it, unloads the window and wakes the waiting
 * code. The countdown measures time on the program's clock and uses the timer only to look at it.
 */
#include "frmWarning.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "frmRestoring.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
gui::SingleWindow<frmWarning> s_window;
} // namespace

frmWarning& frmWarning::instance()
{
    return *s_window.instance([] { return new frmWarning; }, &frmWarning::Form_Load);
}

bool frmWarning::isLoaded()
{
    return s_window.loaded() != nullptr;
}

frmWarning::frmWarning()
{
    setObjectName(QStringLiteral("frmWarning"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    const auto label = [&](const char* name, const QString& text, int indent) {
        auto* l = namedcontrols::makeLabel(QLatin1String(name), text, this, false);
        // A label without text interaction passes a mouse press on to the window, so a click on
        // the text also stops the countdown.
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        l->setContentsMargins(indent, 0, 0, 0);
        layout->addWidget(l);
        return l;
    };
    label("Label1", QStringLiteral("The following file already exists:"), 0);
    lblFile = label("lblFile", QString(), 0);
    lblFile->setWordWrap(true);
    label("Label2", QStringLiteral("Would you like to replace the existing file:"), 0);
    lblSize1 = label("lblSize1", QString(), 40);
    lblDate1 = label("lblDate1", QString(), 40);
    label("Label3", QStringLiteral("with this one:"), 0);
    lblSize2 = label("lblSize2", QString(), 40);
    lblDate2 = label("lblDate2", QString(), 40);
    lblTime = label("lblTime", QString::number(kSeconds), 0);
    lblTime->hide(); // holds the seconds left; the caption and the No button show them

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const QString& text) {
        auto* b = namedcontrols::makeButton(QLatin1String(name), text, this);
        buttons->addWidget(b);
        return b;
    };
    cmdYes = button("cmdYes", QStringLiteral("Yes"));
    cmdYesAll = button("cmdYesAll", QStringLiteral("Yes to All"));
    cmdNo = button("cmdNo", QStringLiteral("No"));
    Command1 = button("Command1", QStringLiteral("No to All"));
    cmdCancel = button("cmdCancel", QStringLiteral("Cancel"));
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(cmdYes, &QPushButton::clicked, this, [this] { answer(6, "REPLACE? Yes Clicked"); });
    connect(cmdYesAll, &QPushButton::clicked, this, [this] { answer(8, "REPLACE? YES TO ALL Clicked"); });
    connect(cmdNo, &QPushButton::clicked, this, [this] { answer(7, "REPLACE? No Clicked"); });
    connect(Command1, &QPushButton::clicked, this, [this] { answer(9, "REPLACE? NO TO ALL Clicked"); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { answer(2, "REPLACE? CANCEL Clicked"); });

    tmr30 = new QTimer(this);
    tmr30->setObjectName(QStringLiteral("tmr30"));
    // The interval sets only how often the display is refreshed; the time left is worked out from
    // m_loadedAt, so late or lost ticks do not lengthen the 30 seconds.
    tmr30->setInterval(1000);
    connect(tmr30, &QTimer::timeout, this, &frmWarning::tmr30_Timer);
}

void frmWarning::Form_Load()
{
    // The restore window brings itself to the front each second and would cover this prompt. The
    // isLoaded test keeps instance from creating that window just to turn its timer off.
    if (frmRestoring::isLoaded())
        frmRestoring::instance().turnOffOnTopTimer();
    BaseCaption = QStringLiteral("File exists...");
    lblFile->setText(WarningFile);
    lblSize1->setText(QStringLiteral("Size: ") + WarningExistingSize + QStringLiteral(" bytes"));
    lblDate1->setText(QStringLiteral("Modified: ") + WarningExistingDate);
    lblSize2->setText(QStringLiteral("Size: ") + WarningNewSize + QStringLiteral(" bytes"));
    lblDate2->setText(QStringLiteral("Modified: ") + WarningNewDate);
    setWindowTitle(BaseCaption + QStringLiteral(" (closing in %1 seconds)").arg(kSeconds));
    // Taken just before the timer starts, so the first tick already has a start time to count
    // from.
    m_loadedAt = platform::Clock::instance().msecsSinceStart();
    tmr30->start();
    if (!platform::Unattended())
        QApplication::beep();
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("frmWarning.Form_Load", {}, [&] { modSkin::SkinForm(this); });
}

void frmWarning::tmr30_Timer()
{
    const qint64 elapsed = platform::Clock::instance().msecsSinceStart() - m_loadedAt;
    // Whole seconds are subtracted: after 12,400 ms, 30 - 12 leaves 18; after 29,999 ms 1 is left,
    // and from 30,000 ms on the result is 0. The lower limit keeps a long stall from giving a
    // negative number.
    const int n = int(std::max<qint64>(0, kSeconds - elapsed / 1000));
    lblTime->setText(QString::number(n));
    if (n == 0) {
        // Uses the same code and log text as the No button, so the log does not tell a timeout
        // from a click.
        answer(7, "REPLACE? No Clicked");
        return;
    }
    cmdNo->setText(QStringLiteral("&No (%1)").arg(n));
    setWindowTitle(BaseCaption
        + (n > 1 ? QStringLiteral(" (closing in %1 seconds)").arg(n)
                 : QStringLiteral(" (closing in %1 second)").arg(n)));
}

void frmWarning::Form_Click()
{
    // Nothing in this window starts the timer again, so from here on the prompt waits for a reply.
    // The caption and button text are reset because they would otherwise show a frozen number.
    tmr30->stop();
    setWindowTitle(BaseCaption);
    cmdNo->setText(QStringLiteral("&No"));
}

void frmWarning::mousePressEvent(QMouseEvent* event)
{
    Form_Click();
    QWidget::mousePressEvent(event);
}

void frmWarning::closeEvent(QCloseEvent* event)
{
    // Before a reply the close is refused and turned into Cancel, whose Unload removes the window;
    // once m_answered is set, a close event goes through normally.
    if (!m_answered) {
        event->ignore(); // the answer unloads the window
        answer(2, "REPLACE? CANCEL Clicked");
        return;
    }
    QWidget::closeEvent(event);
}

void frmWarning::answer(int code, const char* logLine)
{
    // The first reply stands. A click that arrives after the countdown has already answered must
    // not overwrite WarningAnswer or write a second log line.
    if (m_answered)
        return;
    m_answered = true;
    modGeneral::LogEvent(logLine);
    // Stored before WakeWaiters, so the code that wakes finds the reply in place; the window is
    // unloaded before it goes on.
    WarningAnswer = int16_t(code);
    Unload();
    platform::WakeWaiters();
}

void frmWarning::Unload()
{
    // Marking the window as answered lets its close event pass and makes later calls of answer do
    // nothing. An Unload from elsewhere therefore leaves WarningAnswer as it was.
    s_window.unload(this, [](frmWarning& window) {
        window.tmr30->stop();
        window.m_answered = true;
    });
}
