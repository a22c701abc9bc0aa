#pragma once

#include "core/views.h"
#include "editors/editorhost.h"
#include "net/mailwindow.h"
#include "net/socketcontrol.h"

#include <QStringList>
#include <QTimer>
#include <functional>
#include <utility>

// Views that tests register in place of the windows. The core views register themselves
// while they live and clear their registration when they go; the mail window and the editor
// host are registered by the test (modMail::SetMailWindow, editors::setHost). Every call is
// recorded or handed to the function the test gives (an empty function ignores the call).
namespace testsupport {

class FakeRunView : public RunView
{
public:
    explicit FakeRunView(std::function<void(const QString&)> status = {}) : onStatus(std::move(status))
    {
        views::setRunWindow(this);
    }
    ~FakeRunView() override
    {
        if (views::runWindow() == this)
            views::setRunWindow(nullptr);
    }
    void setStatus(const QString& text) override
    {
        if (onStatus)
            onStatus(text);
    }

    std::function<void(const QString&)> onStatus;
};

class FakeMainWindowView : public MainWindowView
{
public:
    FakeMainWindowView() { views::setMainWindow(this); }
    ~FakeMainWindowView() override
    {
        if (views::mainWindow() == this)
            views::setMainWindow(nullptr);
    }
    void updateSelectedSetRow(const SetRowValues& values) override
    {
        if (onRow)
            onRow(values);
    }
    void clearBackupFiles() override
    {
        if (onClear)
            onClear();
    }
    void StickIconOntoListView(QByteArray& strFile, bool grayed, bool Refresh, bool bFromFile) override
    {
        if (onStickIcon)
            onStickIcon(strFile, grayed, Refresh, bFromFile);
    }
    void refreshBackupFiles() override
    {
        if (onRefresh)
            onRefresh();
    }

    std::function<void(const SetRowValues&)> onRow;
    std::function<void()> onClear;
    std::function<void(QByteArray& strFile, bool grayed, bool Refresh, bool bFromFile)> onStickIcon;
    std::function<void()> onRefresh;
};

// A wizard whose source tree holds the given nodes.
class FakeWizardView : public WizardView
{
public:
    explicit FakeWizardView(std::vector<SourceNode> nodes = {}) : m_nodes(std::move(nodes)) { views::setWizard(this); }
    ~FakeWizardView() override
    {
        if (views::wizard() == this)
            views::setWizard(nullptr);
    }
    std::vector<SourceNode> tvBackupList() const override { return m_nodes; }

private:
    std::vector<SourceNode> m_nodes;
};

// The main window as the mail path sees it: a real socket control and mail timer (tickMs),
// the status texts it was given, and how often the preferences dialog was asked for.
class FakeMailWindow : public MailWindow
{
public:
    explicit FakeMailWindow(int tickMs = 1000) { timer.setInterval(tickMs); }
    SocketControl& Winsock2() override { return socket; }
    QTimer& mailTimer() override { return timer; }
    void setMailStatus(const QString& text) override
    {
        statuses << text;
        if (onStatus)
            onStatus(text);
    }
    void enableTestMailButton() override
    {
        ++buttonEnabled;
        if (onEnableTestButton)
            onEnableTestButton();
    }
    void showPrefsModeless() override { ++prefsShown; }

    SocketControl socket;
    QTimer timer;
    QStringList statuses;
    int buttonEnabled = 0;
    int prefsShown = 0;
    std::function<void(const QString&)> onStatus;
    std::function<void()> onEnableTestButton;
};

// The main window as the editors see it: each call, in order.
class FakeEditorHost : public EditorHost
{
public:
    void LoadBackupSets() override { calls << "LoadBackupSets"; }
    void SelectSetByName(const QByteArray& name) override { calls << "SelectSetByName " + QString::fromUtf8(name); }
    void ShowPreferencesModal() override { calls << "ShowPreferencesModal"; }
    QStringList calls;
};

} // namespace testsupport
