#pragma once

#include "app/frmMain.h"
#include "app/frmSplash.h"
#include "app/versionpruning.h"
#include "core/globals.h"
#include "core/views.h"
#include "platform/clock.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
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

// A clock whose date and time jump where the test sets them and run on from there as real
// time does, so that the windows' timers and time-outs work as usual.
class MovableClock : public platform::Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime().addSecs(m_offset); }
    void set(const QDateTime& moment) { m_offset = QDateTime::currentDateTime().secsTo(moment); }

private:
    qint64 m_offset = 0;
};

// The file name of a run record as a run of process 4242 leaves it in data/runs/.
inline const char* const kRunRecordName = "4242-Qx7bWz.run";

// The lines of the record of a run of set that was killed, from its header to its plan.
inline QByteArray killedRunRecord(const QByteArray& set)
{
    return "tarvex-run 2\nset " + set + "\npid 4242\nstart " + QByteArray("05/03/2026 14:00:00").toPercentEncoding()
        + "\nplan 1 1\n";
}

} // namespace apptest
