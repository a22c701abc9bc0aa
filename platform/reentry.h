#pragma once

#include <QString>

// Re-entry guards for the entry points that start a run, a restore, pruning or a mail.
// Everything runs on the program's one thread, but a handler can run inside another's
// wait; a guard makes the second entry see that the first has not ended yet.
namespace platform {

// Holds flag true for its lifetime when it was false on entry; entered() tells whether it
// did. A guard that did not enter leaves the flag alone (the first holder clears it).
class ReentryGuard
{
public:
    explicit ReentryGuard(bool& flag);
    ~ReentryGuard();
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    bool entered() const { return m_entered; }

private:
    bool& m_flag;
    bool m_entered = false;
};

// The one run at a time of the whole program: a backup run, a restore, version pruning and
// the settings dialog's write of a set all take it. what names the holder for messages.
class RunGuard
{
public:
    explicit RunGuard(const QString& what);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    bool acquired() const { return m_acquired; }

    // Whether some run holds the guard now, and what it is ("" when none).
    static bool busy();
    static QString holder();

private:
    bool m_acquired = false;
};

} // namespace platform
