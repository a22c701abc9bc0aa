#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

class cUnzip;

// The option record handed to the ZIP layer for one listing or extraction: fifteen
// switches (1 on, 0 off; the message level as a number) and two texts.
struct UnzipControl {
    int32_t onlyNewer = 0;         // extract only newer files
    int32_t spaceToUnderscore = 0; // blanks in names become "_"
    int32_t promptOverwrite = 0;   // ask (OverwritePrompt) before replacing
    int32_t messageLevel = 0;      // quiet level
    int32_t toStdout = 0;          // always 0
    int32_t test = 0;              // test the archive
    int32_t list = 0;              // list instead of extract
    int32_t freshen = 0;           // always 0
    int32_t showComment = 0;       // always 0
    int32_t folderNames = 0;       // recreate the entries' folders
    int32_t overwrite = 0;         // replace existing files
    int32_t convertLineEnds = 0;   // convert line ends of text entries
    int32_t infoMode = 0;          // always 0
    int32_t caseSwitch = 0;        // include names compare case-sensitively
    int32_t privileges = 0;        // always 0
    QByteArray zipFile;            // the archive
    QByteArray extractFolder;      // the folder that receives the entries
};

namespace mUnzip {
int32_t UnzipReplaceCallback(const QByteArray& fileName);
int32_t UnzipPasswordCallback(char* buffer, int32_t size, const QByteArray& prompt, const QByteArray& entryName);
void UnzipMessageCallback(int64_t size, int64_t packedSize, int32_t factor, int32_t month, int32_t day, int32_t year,
    int32_t hour, int32_t minute, char flag, const QByteArray& fileName, const QByteArray& method, uint32_t crc,
    char encryption);
int32_t UnzipPrintCallback(const char* text, int32_t length);
int32_t UnzipServiceCallback(const QByteArray& entryName, int32_t number);
}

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
    int64_t FileSize(int32_t lIndex) const;         // the compressed size
    int64_t FilePackedSize(int32_t lIndex) const;   // size * ratio / 100; error 6 on overflow
    int32_t FileCompressionRatio(int32_t lIndex) const;
    double FileDate(int32_t lIndex) const;          // date-time value, seconds 0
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
    std::function<void(const QByteArray& sMsg, bool& bCancel)> ServiceMessage; // an entry is next; cancel stops
    std::function<void(const QByteArray& sFIle, int32_t& eResponse)> OverwritePrompt; // platform::UnzipReplaceAnswer
    std::function<void(QByteArray& sPassword, bool& bCancel)> PasswordRequest;
    std::function<void(int32_t lCount, const QByteArray& sMsg)> PrintMessage;

private:
    friend int32_t mUnzip::UnzipReplaceCallback(const QByteArray&);
    friend int32_t mUnzip::UnzipPasswordCallback(char*, int32_t, const QByteArray&, const QByteArray&);
    friend void mUnzip::UnzipMessageCallback(int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
        char, const QByteArray&, const QByteArray&, uint32_t, char);
    friend int32_t mUnzip::UnzipPrintCallback(const char*, int32_t);
    friend int32_t mUnzip::UnzipServiceCallback(const QByteArray&, int32_t);

    struct Entry {
        QByteArray storedName;
        QByteArray name;
        QByteArray folder;
        int64_t size = 0;
        int32_t ratio = 0;
        QByteArray method;
        double date = 0;
        int32_t crc = 0;
        bool encrypted = false;
        bool selected = false;
    };

    void AddDirectoryEntry(const QByteArray& storedName, const QByteArray& name, const QByteArray& folder,
        double date, int64_t size, int32_t crc, bool encrypted, int32_t ratio, const QByteArray& method);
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
