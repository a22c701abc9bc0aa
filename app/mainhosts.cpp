/*
 * Turns calls from the engine, the editors and the mail code into calls on the one main window
 * that the three host classes refer to, so the window must outlive them. Set loading and selection
 * go through modErrHandler::Guard, while the other calls are passed straight on. Separately,
 * formloader::Load looks a window name up in a table of accessors, calls the accessor and hands
 * back a cached caption view of the window it gets.
 */
#include "mainhosts.h"

#include "app/frmMain.h"
#include "app/frmStillRunning.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "editors/frmAddFTP.h"
#include "editors/frmEmailAdd.h"
#include "editors/frmFTPBrowse.h"
#include "editors/frmFilesAndDirectories.h"
#include "editors/frmLanAdd.h"
#include "editors/frmSettings.h"
#include "editors/frmTimeStampSettings.h"
#include "editors/frmWizard.h"
#include "engine/frmDecrypt.h"
#include "engine/frmExtract.h"
#include "engine/frmProcessing.h"
#include "engine/frmRestoreToNew.h"
#include "engine/frmRestoring.h"
#include "engine/frmWarning.h"
#include "gui/CaptionedWidget.h"
#include "ui/Form8.h"
#include "ui/frmAbout.h"
#include "ui/frmPrefs2.h"
#include "ui/website.h"

#include <QHash>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <memory>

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
    // Hiding comes last because showMinimized also makes the window visible. Afterwards
    // mainWindowVisible gives false while mainWindowMinimized still gives true.
    m_window.showMinimized();
    m_window.hide();
}

void MainEngineHost::restoreMainWindow()
{
    // The state is replaced before the window is shown, since show alone would bring it back still
    // minimized. A MainWindowState of 2 gives a maximized window, any other value a normal one.
    m_window.setWindowState(MainWindowState == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    m_window.show();
}

void MainEditorHost::LoadBackupSets()
{
    m_window.LoadBackupSets(-1);
}

void MainEditorHost::SelectSetByName(const QByteArray& name)
{
    // The row is read back after the selection, so a name that did not become the current row
    // loads nothing and the loaded set stays as it was.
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
    m_window.StatusBar1()->showMessage(text);
}

void MainMailWindow::enableTestMailButton()
{
    m_window.enableTestMailButton();
}

void MainMailWindow::showPrefsModeless()
{
    m_window.showPreferences(false);
}

namespace formloader {

namespace {

// The accessor of each window that has one.
const QHash<QByteArray, std::function<QWidget*()>>& accessors()
{
    // Built once, at the first lookup. Filling it opens no window, because each accessor runs when
    // its entry is called.
    static const QHash<QByteArray, std::function<QWidget*()>> table {
        { "Form8", [] { return Form8::instance(); } },
        { "frmAbout", [] { return frmAbout::instance(); } },
        { "frmAddFTP", [] { return frmAddFTP::instance(); } },
        { "frmDecrypt", [] { return &frmDecrypt::instance(); } },
        { "frmEmailAdd", [] { return frmEmailAdd::instance(); } },
        { "frmExtract", [] { return &frmExtract::instance(); } },
        { "frmFilesAndDirectories", [] { return frmFilesAndDirectories::instance(); } },
        { "frmFTPBrowse", [] { return frmFTPBrowse::instance(); } },
        { "frmLanAdd", [] { return frmLanAdd::instance(); } },
        { "frmPrefs2", [] { return frmPrefs2::instance(); } },
        { "frmProcessing", [] { return frmProcessing::instance(); } },
        { "frmRestoreToNew", [] { return &frmRestoreToNew::instance(); } },
        { "frmRestoring", [] { return &frmRestoring::instance(); } },
        { "frmSettings", [] { return frmSettings::loaded(); } },
        { "frmStillRunning", [] { return frmStillRunning::instance(); } },
        { "frmTimeStampSettings", [] { return frmTimeStampSettings::instance(); } },
        { "frmWarning", [] { return &frmWarning::instance(); } },
        { "frmWebsite", [] { return website::instance(); } },
        { "frmWizard", [] { return frmWizard::instance(); } },
    };
    return table;
}

// The QPointer turns null when its window is deleted, so a later window at the same address is not
// taken for the old one.
struct View {
    QPointer<QWidget> window;
    std::unique_ptr<CaptionedWidget> view;
};

} // namespace

modLanguages::CaptionedWindow* Load(const QByteArray& formName)
{
    const auto accessor = accessors().constFind(formName);
    if (accessor == accessors().constEnd())
        return nullptr;
    // May be null even for a listed name: frmSettings is asked for with loaded(), which does not
    // open it.
    QWidget* window = (*accessor)();
    if (!window)
        return nullptr;
    // One view per window, kept while the window is the same one, so that the views handed
    // out stay valid across loads.
    static std::map<QByteArray, View> views;
    View& seen = views[formName];
    // A first load, or a window deleted and made again, gets a new view; this destroys the old
    // one, so pointers to it must not be kept beyond their window.
    if (seen.window != window || !seen.view)
        seen = { window, std::make_unique<CaptionedWidget>(window) };
    // The map keeps ownership, so callers must not delete the view.
    return seen.view.get();
}

} // namespace formloader
