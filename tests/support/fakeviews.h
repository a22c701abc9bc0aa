#pragma once

#include "core/views.h"

#include <functional>
#include <utility>

// Views that tests register in place of the windows. Each registers itself while it lives
// and clears its registration when it goes; every call is handed to the function the test
// gives (an empty function ignores the call).
namespace testsupport {

class FakeRunView : public RunView
{
public:
    explicit FakeRunView(std::function<void(const QString&)> status = {})
        : onStatus(std::move(status))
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
    explicit FakeWizardView(std::vector<SourceNode> nodes = {})
        : m_nodes(std::move(nodes))
    {
        views::setWizard(this);
    }
    ~FakeWizardView() override
    {
        if (views::wizard() == this)
            views::setWizard(nullptr);
    }
    std::vector<SourceNode> tvBackupList() const override { return m_nodes; }

private:
    std::vector<SourceNode> m_nodes;
};

} // namespace testsupport
