#pragma once

#include <QByteArray>
#include <QString>

// What the backup run and the restore windows need of the main window (frmMain), which lives
// in a library above the engine. The main window implements EngineHost and registers it with
// engine::setHost(this) when it loads and engine::setHost(nullptr) before it goes; with no
// host registered (tests, a window run on its own) the engine does without these calls.
class EngineHost
{
public:
    virtual ~EngineHost() = default;

    // Reloads the named set into the main window after a run (LoadBackup): CurrentSet, its
    // text, its file view and version list. The engine calls it only on the one thread,
    // outside any run step.
    virtual void LoadBackup(const QByteArray& setName) = 0;

    // Whether the main window is visible (a run window follows it: hidden in tray mode).
    virtual bool mainWindowVisible() const = 0;
    // Whether the main window is minimised, and the calls that minimise or restore it and
    // hide or show it (the run window's Minimize button and its one-second sync).
    virtual bool mainWindowMinimized() const = 0;
    virtual void minimizeMainWindow() = 0; // minimised and hidden
    virtual void restoreMainWindow() = 0;  // back to MainWindowState
};

namespace engine {

void setHost(EngineHost* host);
EngineHost* host(); // nullptr when no main window is registered

} // namespace engine
