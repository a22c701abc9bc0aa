#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The facts of one file or folder. Setting FullPathName resolves the path (relative paths
// against the current folder, "." and ".." folded, links not resolved) and refreshes
// every fact at once; the facts are then read from the properties. Times, attributes and
// attribute bits can be written, which changes the entry on disk and refreshes.
//
// Facts come from stat (the entry a symbolic link points to; the link itself when it
// dangles). Attribute bits: 0x1 read-only (the owner may not write), 0x2 hidden (the name
// begins with "."), 0x10 folder, 0x80 normal (none of the others), 0x400 the entry is a
// symbolic link. Only the read-only bit can be changed here (through the permissions);
// the system, archive, temporary and compressed bits are never set. There are no short
// names: ShortName is the upper-case Filename and ShortPathName the full path. Sizes are
// 64-bit; a folder's FileSize is 0. Times are local date-time values (days since 30 December 1899) to the whole
// second; CreationTime is the birth time where the file system keeps one, else the
// modify time, and cannot be written. Failures are reported through the error framework
// under "CFileInfo.<operation>"; the operation then returns its default. The entry's icon
// (hIcon) is a window matter and comes from the widget library (gui/fileicon.h).
class CFileInfo
{
public:
    static constexpr int32_t kReadOnly = 0x1;
    static constexpr int32_t kHidden = 0x2;
    static constexpr int32_t kSystem = 0x4;
    static constexpr int32_t kDirectory = 0x10;
    static constexpr int32_t kArchive = 0x20;
    static constexpr int32_t kNormal = 0x80;
    static constexpr int32_t kTemporary = 0x100;
    static constexpr int32_t kReparsePoint = 0x400;
    static constexpr int32_t kCompressed = 0x800;

    // Resolves newVal and refreshes; an empty path changes nothing.
    void FullPathName(const QByteArray& newVal);
    QByteArray FullPathName() const { return m_fullPathName; }
    QByteArray Filename() const { return m_filename; }
    QByteArray FilePath() const { return m_filePath; }           // the folder part, ending in "/"
    QByteArray FileExtension() const { return m_fileExtension; } // after the last "." of Filename
    QByteArray ShortPathName() const { return m_shortPathName; }
    QByteArray ShortName() const { return m_shortName; }
    QByteArray ShortPath() const { return m_shortPath; }
    QString DisplayName() const { return m_displayName; }
    QString TypeName() const { return m_typeName; } // its name's MIME comment, else "EXT File"; no byte read
    bool fileExists() const { return m_fileExists; }
    bool PathExists() const { return m_pathExists; } // never set back to false
    int64_t FileSize() const { return m_fileSize; }
    int32_t FileSizeHigh() const { return int32_t(uint64_t(m_fileSize) >> 32); }
    int64_t CompressedFileSize() const { return m_compressedSize; } // bytes allocated on disk
    int32_t CompressedFileSizeHigh() const { return int32_t(uint64_t(m_compressedSize) >> 32); }

    void CreationTime(double newVal);
    double CreationTime() const { return m_creationTime; }
    void LastAccessTime(double newVal);
    double LastAccessTime() const { return m_lastAccessTime; }
    void ModifyTime(double newVal);
    double ModifyTime() const { return m_modifyTime; }

    void Attributes(int32_t newVal);
    int32_t Attributes() const { return m_attributes; }
    void attrReadOnly(bool newVal) { setBit(kReadOnly, newVal); }
    bool attrReadOnly() const { return m_attributes & kReadOnly; }
    void attrHidden(bool newVal) { setBit(kHidden, newVal); }
    bool attrHidden() const { return m_attributes & kHidden; }
    void attrSystem(bool newVal) { setBit(kSystem, newVal); }
    bool attrSystem() const { return m_attributes & kSystem; }
    void attrArchive(bool newVal) { setBit(kArchive, newVal); }
    bool attrArchive() const { return m_attributes & kArchive; }
    void attrTemporary(bool) {} // changes nothing
    bool attrTemporary() const { return m_attributes & kTemporary; }
    void attrCompressed(bool) {} // changes nothing
    bool attrCompressed() const { return m_attributes & kCompressed; }

    // Re-reads every fact. When nothing is found only fileExists becomes false.
    void Refresh();

    // "dd/MM/yyyy HH:mm:ss" of a date-time value.
    QString FormatFileDate(double dt) const;
    // Size in bytes as kilobytes: "1.0 KB" below 1024 bytes, "12.5 KB" below 100 KB,
    // "1,024 KB" (at least three digits) below 10,000,000 KB, else "".
    QString FormatFileSize(double Size) const;

private:
    void setBit(int32_t bit, bool on) { Attributes(on ? (m_attributes | bit) : (m_attributes & ~bit)); }
    bool SetAttr(int32_t NewAttr);
    bool SetTime(double NewTime, int WhichTime);

    QByteArray m_fullPathName;
    QByteArray m_filename;
    QByteArray m_filePath;
    QByteArray m_fileExtension;
    QByteArray m_shortPathName;
    QByteArray m_shortName;
    QByteArray m_shortPath;
    QString m_displayName;
    QString m_typeName;
    bool m_fileExists = false;
    bool m_pathExists = false;
    int64_t m_fileSize = 0;
    int64_t m_compressedSize = 0;
    int32_t m_attributes = 0;
    double m_creationTime = 0;
    double m_lastAccessTime = 0;
    double m_modifyTime = 0;
};
