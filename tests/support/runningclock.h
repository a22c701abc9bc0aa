#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace testsupport {

// A clock that starts at a chosen moment and runs at the real speed, so that the program's
// timers and its schedule both move on their own.
class RunningClock : public platform::Clock
{
public:
    explicit RunningClock(const QDateTime& start) : m_start(start) { m_elapsed.start(); }
    QDateTime now() const override { return m_start.addMSecs(m_elapsed.elapsed()); }

private:
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

} // namespace testsupport
