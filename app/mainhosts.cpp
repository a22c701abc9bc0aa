#include "mainhosts.h"

#include "app/frmMain.h"
#include "core/globals.h"
#include "core/modErrHandler.h"

#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

void MainEngineHost::LoadBackup(const QByteArray& setName)
{
    modErrHandler::Guard("frmMain.LoadBackup(bFromFile,strBackupname)", { false, setName },
        [&] { m_window.LoadBackup(false, setName); });
}

bool MainEngineHost::mainWindowVisible() const
{
    return m_window.isVisible();
}

bool MainEngineHost::mainWindowMinimized() const
{
    return m_window.isMinimized();
}

void MainEngineHost::minimizeMainWindow()
{
    m_window.showMinimized();
    m_window.hide();
}

void MainEngineHost::restoreMainWindow()
{
    m_window.setWindowState(MainWindowState == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    m_window.show();
}

void MainEditorHost::LoadBackupSets()
{
    m_window.LoadBackupSets(-1);
}

void MainEditorHost::SelectSetByName(const QByteArray& name)
{
    modErrHandler::Guard("frmMain.SelectSetByName(strName)", { name }, [&] {
        m_window.SelectSetByName(name);
        if (frmMain::setNameOf(m_window.lstBackupSet->currentItem()) == name)
            m_window.LoadBackup(false, QByteArray());
    });
}

void MainEditorHost::ShowPreferencesModal()
{
    m_window.showPreferences(true);
}

QTimer& MainMailWindow::mailTimer()
{
    return *m_window.mailTimer;
}

void MainMailWindow::setMailStatus(const QString& text)
{
    m_window.StatusBar1->showMessage(text);
}

void MainMailWindow::enableTestMailButton()
{
    m_window.enableTestMailButton();
}

void MainMailWindow::showPrefsModeless()
{
    m_window.showPreferences(false);
}
