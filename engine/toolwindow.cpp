/*
 * Switches a tool window between idle and busy around work that runs on the same thread. A derived
 * window calls beginWork, does its work only if that returned true, and calls endWork last. While
 * the work runs, Cancel and closing merely raise flags, and a close asked for meanwhile is carried
 * out by setWorking once the work has returned.
 */
#include "toolwindow.h"

#include "core/globals.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

ToolWindow::ToolWindow()
{
    lblStatus = new QLabel(QStringLiteral("Status:"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    prgProgress = new QProgressBar(this);
    prgProgress->setObjectName(QStringLiteral("prgProgress"));
    prgProgress->setVisible(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setVisible(false);
    connect(cmdCancel, &QPushButton::clicked, this, &ToolWindow::cmdCancel_Click);
}

void ToolWindow::arrangeInputs(QLabel* label1, QLineEdit* text1, QPushButton* button1, QLabel* label2, QLineEdit* text2,
    QPushButton* button2)
{
    auto* grid = new QGridLayout(this);
    label1->setBuddy(text1);
    label2->setBuddy(text2);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(text1, 0, 1);
    grid->addWidget(button1, 0, 2);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(text2, 1, 1);
    grid->addWidget(button2, 1, 2);
    grid->addWidget(lblStatus, 2, 0, 1, 3);
    grid->addWidget(prgProgress, 3, 0, 1, 2);
    grid->addWidget(cmdCancel, 3, 2);
    // The empty row 4 takes all spare height, so the rows above stay together at the top.
    grid->setRowStretch(4, 1);
    m_inputs = { text1, button1, text2, button2 };
}

void ToolWindow::cmdCancel_Click()
{
    // CancelRequested is shared with other runs, so a click counts only while this window works.
    if (m_working)
        CancelRequested = true;
}

bool ToolWindow::beginWork(const QString& status, const QString& refusal)
{
    // Checked before anything changes, so a refused start leaves the holder's cancel flag alone.
    if (platform::RunGuard::busy()) {
        platform::MsgBox(refusal.arg(platform::RunGuard::holder()), platform::vbExclamation, AppTitle);
        return false;
    }
    CancelRequested = false; // no run holds it now; a flag left by an earlier run must not stop this work
    lblStatus->setText(status);
    setWorking(true);
    // m_working is already set here, so a Cancel click or a close handled in this call is noted
    // and not lost.
    platform::DoEvents();
    return true;
}

void ToolWindow::endWork()
{
    setWorking(false);
}

void ToolWindow::setWorking(bool working)
{
    m_working = working;
    for (QWidget* input : m_inputs)
        input->setEnabled(!working);
    prgProgress->setValue(0);
    prgProgress->setVisible(working);
    cmdCancel->setVisible(working);
    if (!working && m_unloadWhenDone) {
        // Cleared before Unload, so one close request unloads once.
        m_unloadWhenDone = false;
        Unload();
    }
}

void ToolWindow::closeEvent(QCloseEvent* event)
{
    // Qt must not close the window itself; Unload or the hide below decides.
    event->ignore();
    if (m_working) {
        // The work runs further up this thread's stack: stop it and unload once it returns.
        CancelRequested = true;
        m_unloadWhenDone = true;
        hide();
        return;
    }
    Unload();
}
