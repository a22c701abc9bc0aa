#pragma once

#include <QString>
#include <cstdint>

// The facts of one folder entry, as cDirList::Add fills them: nine attribute flags, three
// times (date-time values, days since 30 Dec 1899), the size and the name.
struct cDirItem {
    bool ReadOnly = false;   // attribute bit 0x1
    bool Hidden = false;     // 0x2
    bool System = false;     // 0x4
    bool Directory = false;  // 0x10
    bool Archive = false;    // 0x20
    bool Normal = false;     // 0x80
    bool Temporary = false;  // 0x100
    bool Compressed = false; // 0x800
    bool Offline = false;    // 0x1000
    double CreationTime = 0;
    double LastAccessTime = 0;
    double LastWriteTime = 0;
    int64_t FileSize = 0; // bytes; 64-bit, so files over 2 GiB keep their size
    QString Filename;
};
