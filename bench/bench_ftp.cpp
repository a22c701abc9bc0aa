// One upload or download of the FTP client against a server, for ftp_transfer.sh, which
// times the whole process (connection and login included).
//     bench_ftp HOST PORT USER PASSWORD up|down LOCAL REMOTE
// Exit 0 when the transfer succeeded, 1 when it failed.
#include "net/clsFtpClient.h"
#include "platform/eventpump.h"

#include <QCoreApplication>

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
    if (QByteArray(argv[5]) == "up")
        c.UploadFile(argv[6], argv[7], 0);
    else
        c.DownloadFile(argv[7], argv[6], true);
    platform::WaitUntil([&] { return result >= 0; }, 600000);
    return result == 0 ? 0 : 1;
}
