#include "toolwindow.h"

#include "core/globals.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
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

void ToolWindow::addStatusControls(QGridLayout* layout, int row, int columns)
{
    layout->addWidget(lblStatus, row, 0, 1, columns);
    layout->addWidget(prgProgress, row + 1, 0, 1, columns - 1);
    layout->addWidget(cmdCancel, row + 1, columns - 1);
}

void ToolWindow::cmdCancel_Click()
{
    if (m_working)
        CancelRequested = true;
}

bool ToolWindow::beginWork(const QString& status, const QString& refusal)
{
    if (platform::RunGuard::busy()) {
        platform::MsgBox(refusal.arg(platform::RunGuard::holder()), platform::vbExclamation, AppTitle);
        return false;
    }
    CancelRequested = false; // no run holds it now; a flag left by an earlier run must not stop this work
    lblStatus->setText(status);
    setWorking(true);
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
    lockInputs(working);
    prgProgress->setValue(0);
    prgProgress->setVisible(working);
    cmdCancel->setVisible(working);
    if (!working && m_unloadWhenDone) {
        m_unloadWhenDone = false;
        Unload();
    }
}

void ToolWindow::closeEvent(QCloseEvent* event)
{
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
