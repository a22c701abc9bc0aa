// The tarvex program with its clock started at a chosen moment and running on at the real
// speed, for the tests that need a set to fall due soon in a process of its own. Each SIGUSR1
// moves the clock on by two minutes at once, also while the program is held in a system
// call: as the clock stands after a step of the program held it that long. The first argument
// is the moment (ISO 8601, local time); the others are the program's own.
#include "app/program.h"
#include "support/runningclock.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

constexpr qint64 kStepMs = 2 * 60 * 1000;
std::atomic<qint64> g_steppedMs { 0 };

void stepClock(int)
{
    g_steppedMs += kStepMs;
}

class SteppedClock : public testsupport::RunningClock
{
public:
    using RunningClock::RunningClock;
    QDateTime now() const override { return RunningClock::now().addMSecs(g_steppedMs); }
};

} // namespace

int main(int argc, char* argv[])
{
    const QDateTime start = argc > 1 ? QDateTime::fromString(QString::fromLatin1(argv[1]), Qt::ISODate) : QDateTime();
    if (!start.isValid()) {
        std::fprintf(stderr, "usage: clockedprogram START [ARGUMENT...]\n");
        return 2;
    }
    SteppedClock clock(start);
    platform::Clock::setInstance(&clock);
    struct sigaction step {};
    step.sa_handler = stepClock;
    sigemptyset(&step.sa_mask);
    step.sa_flags = SA_RESTART; // a held system call goes on being held
    ::sigaction(SIGUSR1, &step, nullptr);
    argv[1] = argv[0];
    int count = argc - 1;
    return program::Run(count, argv + 1);
}
