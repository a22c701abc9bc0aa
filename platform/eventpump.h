#pragma once

#include <functional>

// The program's one thread lets its event loop run from inside long work and waits.
// All functions need a QCoreApplication (or QApplication) to exist.
namespace platform {

// Runs the events that are pending now and returns (DoEvents).
void DoEvents();

// For long byte-by-byte work: runs pending events when at least 50 ms have passed since
// the last time it did; otherwise returns at once. Cheap enough to call per block.
void KeepResponsive();

// Blocks in the event loop until done() is true or timeoutMs passes (a negative timeout
// waits without limit). done() is tested again after every event, so a flag set by a
// handler, timer or socket notification ends the wait; no CPU is used while nothing
// happens. Returns done() at the end. Waits nest: a handler may wait again.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = -1);

// Wakes every WaitUntil so that it tests its condition again; for code that changes a
// flag outside an event handler.
void WakeWaiters();

} // namespace platform
