#pragma once

#include <QByteArray>
#include <cstdint>

// One entry of a remote folder listing. A new record holds false, 0, the zero date and
// empty texts. Texts are the bytes the server listed (names go back into commands
// unchanged); LastWriteTime is a date-time value (days since 30 December 1899).
class clsFtpFile
{
public:
    bool IsDirectory = false;
    int64_t FileSize = 0; // bytes as listed; 64-bit so that large files list correctly
    double LastWriteTime = 0;
    QByteArray Filename;    // for a link, the name before " -> "
    QByteArray FilePath;    // for a link, its target; else empty
    QByteArray Permissions; // Unix listings: first column
    QByteArray Owner;       // Unix listings: third column
    QByteArray Group;       // Unix listings: fourth column when present
};
