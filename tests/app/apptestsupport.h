#pragma once

#include "app/frmMain.h"
#include "app/frmSplash.h"
#include "app/versionpruning.h"
#include "core/globals.h"
#include "core/views.h"
#include "support/testsupport.h"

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

// The shared globals, and the pruning step the app registers, back to their start values.
inline void resetGlobals()
{
    testsupport::ResetGlobals();
    versionpruning::SetPruner({});
}

} // namespace apptest
