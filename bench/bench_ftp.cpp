// Times one upload or download of the FTP client against a server, for ftp_transfer.sh.
//     bench_ftp HOST PORT USER PASSWORD up|down LOCAL REMOTE
// Prints "<wall seconds> <cpu seconds>" of the transfer alone (login excluded); exit 1 on failure.
#include "net/clsFtpClient.h"
#include "platform/eventpump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

static double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 8)
        return 2;
    clsFtpClient c;
    c.setFtpServer(QString::fromLocal8Bit(argv[1]));
    c.setRemotePort(atoi(argv[2]));
    c.setUsername(argv[3]);
    c.setPassword(argv[4]);
    c.setPassiveMode(true);
    int result = -1;
    QObject::connect(&c, &clsFtpClient::OnConnect, [&](int32_t s) { result = s; });
    QObject::connect(&c, &clsFtpClient::OnUploadFile, [&](int32_t s) { result = s; });
    QObject::connect(&c, &clsFtpClient::OnDownloadFile, [&](int32_t s) { result = s; });
    c.Connect();
    platform::WaitUntil([&] { return result >= 0; }, 30000);
    if (result != 0)
        return 1;
    result = -1;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (QByteArray(argv[5]) == "up")
        c.UploadFile(argv[6], argv[7], 0);
    else
        c.DownloadFile(argv[7], argv[6], true);
    platform::WaitUntil([&] { return result >= 0; }, 600000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    if (result != 0)
        return 1;
    std::printf("%.3f %.3f\n", seconds, cpu);
    return 0;
}
