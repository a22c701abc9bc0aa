#pragma once

#include <cstdint>

class clsFtpTimeout;

// The timer service shared by every clsFtpTimeout: one registry of countdowns, each with
// its interval and next due time on platform::Clock, and one QTimer that wakes the event
// loop when the earliest countdown is due (at least once a second, so that a test clock
// moved by hand is noticed). Timers are registered with a guard that dies with their
// object; a due timer whose object is gone is dropped.
namespace modFtpTimeOutSupport {

// Makes the shared service when none exists.
void CreateTimer();
// Sets a new countdown of `seconds` for `object` and returns its number (never 0).
// seconds * 1000 beyond the 32-bit range: error 6 "Overflow".
int32_t RegisterTimer(int32_t seconds, clsFtpTimeout* object);
// Sets the countdown `timerNumber` again: due `seconds` from now. Never fails; an
// interval beyond the 32-bit range leaves the countdown as it was.
void ResetTimer(int32_t timerNumber, int32_t seconds);
// Stops the countdown (its number stays usable by ResetTimer).
void UnregisterTimer(int32_t timerNumber);
// Forgets every countdown of a released object; ends the service with the last object.
void ReleaseTimers(clsFtpTimeout* object);
// Ends the shared service: its QTimer stops and is kept for the next service (never
// deleted, so ending inside a run leaves nothing waiting for a deferred delete); true
// when the service was running.
bool DestroyTimer();
// The callback of one countdown: emits TimeOut on its object.
void TimerProc(int32_t timerNumber);
// Runs every countdown that is due on the clock now (each raises TimeOut once and is due
// again one interval later). Called by the shared QTimer; tests call it after moving a
// ManualClock.
void CheckTimers();
// Number of running countdowns.
int32_t RunningTimerCount();

} // namespace modFtpTimeOutSupport
