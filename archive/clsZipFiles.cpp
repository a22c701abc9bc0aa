/*
 * Keeps a list of paths without duplicates and hands it, with the switches, to modZip::VBZip,
 * turning exceptions into a result of 0 with CancelRequested set. The messages and the lists of
 * left out and changed files are not kept here: they are read from modZip's shared variables, so
 * they must be fetched before another packing starts.
 */
#include "clsZipFiles.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "modZip.h"
#include "platform/ziplayer.h"

// The placeholder is entered in both the list and the key set, so AddFile refuses its name and the
// list is never empty, which the skipping of the first item elsewhere relies on.
clsZipFiles::clsZipFiles()
{
    m_files.push_back(kPlaceholder);
    m_keys.insert(kPlaceholder);
}

bool clsZipFiles::RecurseFolders() const
{
    return m_recurseFolders == 1;
}
void clsZipFiles::setRecurseFolders(bool bRecurse)
{
    m_recurseFolders = bRecurse ? 1 : 0;
}
QByteArray clsZipFiles::ZipFileName() const
{
    return m_zipFileName;
}
void clsZipFiles::setZipFileName(const QByteArray& sZipFileName)
{
    m_zipFileName = sZipFileName;
}
bool clsZipFiles::Encrypted() const
{
    return m_encrypted == 1;
}
void clsZipFiles::setEncrypted(bool bEncrypt)
{
    m_encrypted = bEncrypt ? 1 : 0;
}
bool clsZipFiles::IncludeSystemFiles() const
{
    return m_includeSystemFiles == 1;
}
void clsZipFiles::setIncludeSystemFiles(bool bInclude)
{
    m_includeSystemFiles = bInclude ? 1 : 0;
}
int32_t clsZipFiles::ZipFileCount() const
{
    return int32_t(m_files.size()) - 1;
}
QByteArray clsZipFiles::RootDirectory() const
{
    return m_rootDirectory;
}
void clsZipFiles::setRootDirectory(const QByteArray& sRootDir)
{
    m_rootDirectory = sRootDir;
}
bool clsZipFiles::UpdatingZip() const
{
    return m_updatingZip == 1;
}
void clsZipFiles::setUpdatingZip(bool bUpdating)
{
    m_updatingZip = bUpdating ? 1 : 0;
}

void clsZipFiles::setReadChangedAgain(bool again)
{
    m_readChangedAgain = again ? 1 : 0;
}

// The key set mirrors the list, so a duplicate is found without walking the list, which alone
// keeps the order.
void clsZipFiles::AddFile(const QByteArray& sFileName)
{
    if (sFileName.isEmpty() || m_keys.contains(sFileName))
        return;
    m_keys.insert(sFileName);
    m_files.push_back(sFileName);
}

void clsZipFiles::RemoveFile(const QByteArray& sFileName)
{
    // The search starts behind the placeholder, so its name counts as not listed and it cannot be
    // removed.
    const auto it = std::find(m_files.begin() + 1, m_files.end(), sFileName);
    if (it == m_files.end()) {
        Err.Number = modErrHandler::vbObjectError + 2002;
        Err.Source = "VUDad::RemoveFile";
        Err.Description = "File is not in Zip List";
        return;
    }
    // Both must go together: a key left behind would make AddFile ignore this path from then on.
    m_keys.remove(sFileName);
    m_files.erase(it);
}

int32_t clsZipFiles::MakeZipFile()
{
    try {
        const auto names = std::span<const QByteArray>(m_files).subspan(1); // without the placeholder
        modZip::ZipSwitches switches;
        switches.recurse = m_recurseFolders;
        switches.update = m_updatingZip;
        switches.readChangedAgain = m_readChangedAgain;
        const int32_t result = modZip::VBZip(int32_t(names.size()), m_zipFileName, names, switches, m_rootDirectory);
        // An abort without CancelRequested is passed on as an ordinary result.
        if (result == platform::ZipAborted && CancelRequested)
            return 0; // the caller's cancel check that follows a 0 takes over
        return result;
    } catch (...) {
        // The description is copied into FailureReason before Err is cleared. CancelRequested has
        // to be set because 0 alone means success to the caller.
        modErrHandler::SetErrFromCurrentException();
        FailureReason = "(Zipping failed: " + Err.Description + ")";
        CancelRequested = true;
        Err.Clear();
        return 0;
    }
}

QByteArray clsZipFiles::GetLastMessage() const
{
    return modZip::ZipMessageText;
}

// Returns a reference to modZip's own list, so a caller that needs it beyond the next packing has
// to copy it.
const std::vector<std::pair<QByteArray, QByteArray>>& clsZipFiles::LeftOut() const
{
    return modZip::ZipNotRead;
}

const std::vector<std::pair<QByteArray, platform::ReadingEnd>>& clsZipFiles::Changed() const
{
    return modZip::ZipChanged;
}
