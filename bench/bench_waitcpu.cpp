// Waits on a flag that nothing sets for the given seconds and prints the CPU time used.
#include "platform/eventpump.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    bool flag = false;
    platform::WaitUntil([&] { return flag; }, seconds * 1000);
    std::printf("%.3f\n", double(std::clock()) / CLOCKS_PER_SEC);
    return 0;
}
