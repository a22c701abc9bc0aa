#pragma once

#include "app/frmMain.h"
#include "app/frmSplash.h"
#include "app/versionpruning.h"
#include "core/globals.h"
#include "core/views.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

#include <QCoreApplication>
#include <QEvent>

// What the app tests share: putting the program's globals and windows back between tests.
namespace apptest {

// Unloads the windows and lets their deferred deletion run.
inline void unloadWindows()
{
    frmMain::unload();
    frmSplash::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The loaded set, its lists and the start-up's flags back to their start values.
inline void resetGlobals()
{
    CurrentSet = BackupSetRecord();
    CurrentSetText.clear();
    globalfiles.clear();
    globalVersions.clear();
    LoggingEnabled = false;
    ServiceMode = false;
    StartHidden = false;
    platform::SetUnattended(false);
    platform::Clock::setInstance(nullptr);
    versionpruning::SetSyncVersions({});
}

} // namespace apptest
