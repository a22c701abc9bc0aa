// The tarvex program with its clock started at a chosen moment and running on at the real
// speed, for the tests that need a set to fall due soon in a process of its own. The first
// argument is the moment (ISO 8601, local time); the others are the program's own.
#include "app/program.h"
#include "support/runningclock.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    const QDateTime start = argc > 1 ? QDateTime::fromString(QString::fromLatin1(argv[1]), Qt::ISODate) : QDateTime();
    if (!start.isValid()) {
        std::fprintf(stderr, "usage: clockedprogram START [ARGUMENT...]\n");
        return 2;
    }
    testsupport::RunningClock clock(start);
    platform::Clock::setInstance(&clock);
    argv[1] = argv[0];
    int count = argc - 1;
    return program::Run(count, argv + 1);
}
