#pragma once

#include "editors/editorhost.h"
#include "engine/enginehost.h"
#include "net/mailwindow.h"
#include "net/socketcontrol.h"

class frmMain;

// The main window as the engine, the editors and the mail path see it. frmMain owns one
// of each, registers them when it loads (engine::setHost, editors::setHost,
// modMail::SetMailWindow) and clears them before it goes.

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
