#pragma once

#include "mUnzip.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

// Lists a ZIP archive and extracts all or some of its entries into a folder through
// mUnzip::VBUnzip. Used once: set ZipFile and UnzipFolder (and the options), optionally
// Directory and FileSelected, then Unzip. Nothing is written outside UnzipFolder and no
// existing file is replaced unless OverwriteExisting or a prompt answer says so.
// Blocks the thread while it works; the events below are called synchronously.
class cUnzip
{
public:
    ~cUnzip();

    bool ExtractOnlyNewer() const;
    void setExtractOnlyNewer(bool bState);
    bool SpaceToUnderScore() const;
    void setSpaceToUnderScore(bool bState);
    bool PromptToOverwrite() const;
    void setPromptToOverwrite(bool bState);
    int32_t MessageLevel() const;
    void setMessageLevel(int32_t eLevel);
    bool TestZip() const;
    void setTestZip(bool bState);
    bool UseFolderNames() const;
    void setUseFolderNames(bool bState);
    bool OverwriteExisting() const;
    void setOverwriteExisting(bool bState);
    bool ConvertCRToCRLF() const;
    void setConvertCRToCRLF(bool bState);
    bool CaseSensitiveFileNames() const;
    void setCaseSensitiveFileNames(bool bState);

    // The entries listed by Directory, 1 to FileCount; another index raises error 9.
    int32_t FileCount() const;
    QByteArray Filename(int32_t lIndex) const;      // name without its folder
    QByteArray FileDirectory(int32_t lIndex) const; // folder, "\" separated, no final "\"
    // The entry's name as the archive stores it ("/" separated): the one form that selects
    // it, since a Linux name may hold "\" itself.
    QByteArray FileStoredName(int32_t lIndex) const;
    int64_t FileSize(int32_t lIndex) const;       // the compressed size
    int64_t FilePackedSize(int32_t lIndex) const; // size * ratio / 100; error 6 on overflow
    int32_t FileCompressionRatio(int32_t lIndex) const;
    double FileDate(int32_t lIndex) const; // date-time value, seconds 0
    int32_t FileCRC(int32_t lIndex) const;
    QByteArray FileCompressionMethod(int32_t lIndex) const;
    bool FileEncrypted(int32_t lIndex) const;
    bool FileSelected(int32_t lIndex) const;
    void setFileSelected(int32_t lIndex, bool bState);

    // Adds the archive's entries to the table (which it does not empty first).
    void Directory();
    // Extracts the selected entries (every entry when none is listed, none is selected or
    // all are). False at once when ZipFile is empty; otherwise true when anything asked
    // for was not extracted (a damaged archive, a refused entry, an existing file, a full
    // disk) and false when all was. Failures of the call itself are raised.
    bool Unzip();

    QByteArray UnzipFolder() const;
    void setUnzipFolder(const QByteArray& sFolder);
    QByteArray ZipFile() const;
    void setZipFile(const QByteArray& sZipFile); // also empties the entry table

    // The ZIP layer's version; dDate is left as it is. Nothing in the program calls it.
    void GetVersion(int32_t& lMajor, int32_t& lMinor, int32_t& lRevision, double& dDate, QByteArray& sExtraInfo);

    // Events, raised during Directory and Unzip. Names have "\" separators.
    std::function<void(const QByteArray& sMsg, bool& bCancel)> ServiceMessage;        // an entry is next; cancel stops
    std::function<void(const QByteArray& sFIle, int32_t& eResponse)> OverwritePrompt; // platform::UnzipReplaceAnswer
    std::function<void(QByteArray& sPassword, bool& bCancel)> PasswordRequest;
    std::function<void(int32_t lCount, const QByteArray& sMsg)> PrintMessage;
    // Asked before each entry and between data blocks while Unzip runs, after the event loop
    // had its turn; true stops the extraction (the entry being written is not left behind).
    std::function<bool()> StopRequested;

private:
    friend int32_t mUnzip::UnzipReplaceCallback(const QByteArray&);
    friend int32_t mUnzip::UnzipPasswordCallback(char*, int32_t, const QByteArray&, const QByteArray&);
    friend void mUnzip::UnzipMessageCallback(int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
        char, const QByteArray&, const QByteArray&, uint32_t, char);
    friend int32_t mUnzip::UnzipPrintCallback(const char*, int32_t);
    friend int32_t mUnzip::UnzipServiceCallback(const QByteArray&, int32_t);

    // One listed entry; its name and folder are taken from storedName when asked for, so that
    // a large archive's table holds each name once.
    struct Entry {
        QByteArray storedName;
        int64_t size = 0;
        int32_t ratio = 0;
        QByteArray method;
        double date = 0;
        int32_t crc = 0;
        bool encrypted = false;
        bool selected = false;
    };

    // Adds an entry of the listing; a folder's entry (no name after its folder) is not listed.
    void AddDirectoryEntry(const QByteArray& storedName, double date, int64_t size, int32_t crc, bool encrypted,
        int32_t ratio, const QByteArray& method);
    void RaiseOverwritePrompt(const QByteArray& fileName, int32_t& response);
    void RaiseProgress(const QByteArray& message);
    void RaiseCancel(const QByteArray& message, bool& cancel);
    void RaisePasswordRequest(QByteArray& password, bool& cancel);

    const Entry& entry(int32_t lIndex) const;
    Entry& entry(int32_t lIndex);

    std::vector<Entry> m_entries;
    UnzipControl m_control;
    QByteArray m_unzipFolder;
};
