#pragma once

#include "platform/sourceread.h"

#include <QByteArray>
#include <QSet>
#include <cstdint>
#include <vector>

// Collects the paths of files and packs them into one ZIP archive through modZip::VBZip.
// Used once: set ZipFileName (and UpdatingZip), AddFile each path, MakeZipFile.
// Paths are compared byte for byte, so names that differ only in letter case are both
// packed. Blocks the thread while it packs; the event loop runs meanwhile.
class clsZipFiles
{
public:
    static constexpr const char* kPlaceholder = "ldrkoj"; // first list item; not a file

    clsZipFiles();

    bool RecurseFolders() const;
    void setRecurseFolders(bool bRecurse);
    QByteArray ZipFileName() const;
    void setZipFileName(const QByteArray& sZipFileName);
    bool Encrypted() const; // kept, never passed on
    void setEncrypted(bool bEncrypt);
    bool IncludeSystemFiles() const; // kept, never passed on
    void setIncludeSystemFiles(bool bInclude);
    int32_t ZipFileCount() const;     // the listed files, the placeholder not counted
    QByteArray RootDirectory() const; // base folder of relative names; "\" is the root
    void setRootDirectory(const QByteArray& sRootDir);
    bool UpdatingZip() const; // true: update an existing archive instead of replacing it
    void setUpdatingZip(bool bUpdating);
    // true: a file that changed while it was packed is packed again (an archive of one file)
    void setReadChangedAgain(bool again);

    // Adds a path at the end of the list unless it is listed already. Never fails.
    void AddFile(const QByteArray& sFileName);
    // Removes a listed path; a path not listed sets Err to "File is not in Zip List"
    // (raised to nobody) and changes nothing.
    void RemoveFile(const QByteArray& sFileName);
    // Packs the listed files into ZipFileName, any number of them. Returns the layer's
    // result: 0 written with every file, platform::ZipFileNotRead written without the files
    // LeftOut names, any other value failed (FailureReason untouched). Returns 0 with
    // CancelRequested set when it could not start or finish: a cancel (FailureReason
    // untouched) or another failure of its own (FailureReason naming it).
    int32_t MakeZipFile();
    // The messages of the most recent packing by any object.
    QByteArray GetLastMessage() const;
    // The files the most recent packing by any object left out, each with its reason.
    const std::vector<std::pair<QByteArray, QByteArray>>& LeftOut() const;
    // The files the most recent packing by any object stored while they changed or grew, each
    // with how its reading ended.
    const std::vector<std::pair<QByteArray, platform::ReadingEnd>>& Changed() const;

private:
    std::vector<QByteArray> m_files; // m_files[0] is the placeholder
    QSet<QByteArray> m_keys;
    int16_t m_recurseFolders = 0;
    QByteArray m_zipFileName;
    int16_t m_encrypted = 0;
    int16_t m_includeSystemFiles = 0;
    QByteArray m_rootDirectory = "\\";
    int16_t m_updatingZip = 0;
    int16_t m_readChangedAgain = 0;
};
