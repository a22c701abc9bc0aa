#pragma once

#include "core/modLanguages.h"
#include "editors/editorhost.h"
#include "engine/enginehost.h"
#include "net/mailwindow.h"
#include "net/socketcontrol.h"

class frmMain;

// The main window as the engine, the editors, the mail path and the language support see
// it. frmMain owns one of each host, registers them and the window loader when it loads
// (engine::setHost, editors::setHost, modMail::SetMailWindow, modLanguages::SetFormLoader)
// and clears them before it goes.

class MainEngineHost : public EngineHost
{
public:
    explicit MainEngineHost(frmMain& window) : m_window(window) {}
    void LoadBackup(const QByteArray& setName) override; // failures reported, never thrown
    bool mainWindowVisible() const override;
    bool mainWindowMinimized() const override;
    void minimizeMainWindow() override;
    void restoreMainWindow() override;

private:
    frmMain& m_window;
};

class MainEditorHost : public EditorHost
{
public:
    explicit MainEditorHost(frmMain& window) : m_window(window) {}
    void LoadBackupSets() override;
    // Selects the set's row and makes that set the loaded one, so that the highlighted
    // row and the set the commands act on never differ.
    void SelectSetByName(const QByteArray& name) override;
    void ShowPreferencesModal() override;

private:
    frmMain& m_window;
};

class MainMailWindow : public MailWindow
{
public:
    explicit MainMailWindow(frmMain& window) : m_window(window) {}
    SocketControl& Winsock2() override { return m_socket; }
    QTimer& mailTimer() override;
    void setMailStatus(const QString& text) override;
    void enableTestMailButton() override;
    void showPrefsModeless() override;

private:
    frmMain& m_window;
    SocketControl m_socket;
};

// The program's loader of the windows whose captions the language file holds
// (modLanguages::kFormNames), which the main window registers while it is loaded: each
// window comes through its own accessor, loaded and not shown, and is seen through a
// CaptionedWidget that lives as long as the program. No window: the new-folder box of the
// FTP browser (made only while it asks), the settings dialog while it is not open (it
// loads by opening), and frmSck (the mail class keeps its own socket, no window).
namespace formloader {

modLanguages::CaptionedWindow* Load(const QByteArray& formName);

} // namespace formloader
