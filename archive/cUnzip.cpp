/*
 * Holds the settings and entry list of one zip archive and leaves listing and extraction to
 * mUnzip::VBUnzip, which gets this object together with the control block. The usual order is
 * setZipFile, which drops the old entries, then Directory to list, then changes to the selection,
 * then Unzip. AddDirectoryEntry builds the list that the File methods read by index. The Raise
 * methods pass events on to optional callbacks, whose answers come back through reference
 * arguments.
 */
#include "cUnzip.h"

#include "core/modErrHandler.h"
#include "mUnzip.h"
#include "platform/formats.h"
#include "platform/ziplayer.h"

cUnzip::~cUnzip()
{
    // Cleared only when it points here, so no dangling pointer stays behind and another object's
    // registration is kept.
    if (mUnzip::CurrentUnzip == this)
        mUnzip::CurrentUnzip = nullptr;
}

bool cUnzip::ExtractOnlyNewer() const
{
    return m_control.onlyNewer != 0;
}
void cUnzip::setExtractOnlyNewer(bool bState)
{
    m_control.onlyNewer = bState ? 1 : 0;
}
bool cUnzip::SpaceToUnderScore() const
{
    return m_control.spaceToUnderscore != 0;
}
void cUnzip::setSpaceToUnderScore(bool bState)
{
    m_control.spaceToUnderscore = bState ? 1 : 0;
}
bool cUnzip::PromptToOverwrite() const
{
    return m_control.promptOverwrite != 0;
}
void cUnzip::setPromptToOverwrite(bool bState)
{
    m_control.promptOverwrite = bState ? 1 : 0;
}
int32_t cUnzip::MessageLevel() const
{
    return m_control.messageLevel;
}
void cUnzip::setMessageLevel(int32_t eLevel)
{
    m_control.messageLevel = eLevel;
}
bool cUnzip::TestZip() const
{
    return m_control.test != 0;
}
void cUnzip::setTestZip(bool bState)
{
    m_control.test = bState ? 1 : 0;
}
bool cUnzip::UseFolderNames() const
{
    return m_control.folderNames != 0;
}
void cUnzip::setUseFolderNames(bool bState)
{
    m_control.folderNames = bState ? 1 : 0;
}
bool cUnzip::OverwriteExisting() const
{
    return m_control.overwrite != 0;
}
void cUnzip::setOverwriteExisting(bool bState)
{
    m_control.overwrite = bState ? 1 : 0;
}
bool cUnzip::ConvertCRToCRLF() const
{
    return m_control.convertLineEnds != 0;
}
void cUnzip::setConvertCRToCRLF(bool bState)
{
    m_control.convertLineEnds = bState ? 1 : 0;
}
bool cUnzip::CaseSensitiveFileNames() const
{
    return m_control.caseSwitch != 0;
}
void cUnzip::setCaseSensitiveFileNames(bool bState)
{
    m_control.caseSwitch = bState ? 1 : 0;
}

int32_t cUnzip::FileCount() const
{
    return int32_t(m_entries.size());
}

const cUnzip::Entry& cUnzip::entry(int32_t lIndex) const
{
    // Indexes run from 1: with 3 entries, 1 reads m_entries[0] and 3 reads m_entries[2], while 0
    // and 4 raise the error. The File methods that take an index rely on this check and make none
    // of their own.
    if (lIndex < 1 || lIndex > FileCount())
        Raise(errornumbers::kSubscriptOutOfRange, "cUnzip");
    return m_entries[size_t(lIndex - 1)];
}

cUnzip::Entry& cUnzip::entry(int32_t lIndex)
{
    // Reuses the range check of the const overload; casting const away is valid because this
    // object is not const here.
    return const_cast<Entry&>(std::as_const(*this).entry(lIndex));
}

QByteArray cUnzip::Filename(int32_t lIndex) const
{
    // SplitZipPath changes its arguments, so it works on a copy and the entry keeps its full
    // stored name.
    QByteArray name = entry(lIndex).storedName;
    QByteArray folder;
    mUnzip::SplitZipPath(name, folder);
    return name;
}
QByteArray cUnzip::FileDirectory(int32_t lIndex) const
{
    QByteArray name = entry(lIndex).storedName;
    QByteArray folder;
    mUnzip::SplitZipPath(name, folder);
    return folder;
}
QByteArray cUnzip::FileStoredName(int32_t lIndex) const
{
    return entry(lIndex).storedName;
}
int64_t cUnzip::FileSize(int32_t lIndex) const
{
    return entry(lIndex).size;
}
int32_t cUnzip::FileCompressionRatio(int32_t lIndex) const
{
    return entry(lIndex).ratio;
}
double cUnzip::FileDate(int32_t lIndex) const
{
    return entry(lIndex).date;
}
int32_t cUnzip::FileCRC(int32_t lIndex) const
{
    return entry(lIndex).crc;
}
QByteArray cUnzip::FileCompressionMethod(int32_t lIndex) const
{
    return entry(lIndex).method;
}
bool cUnzip::FileEncrypted(int32_t lIndex) const
{
    return entry(lIndex).encrypted;
}
bool cUnzip::FileSelected(int32_t lIndex) const
{
    return entry(lIndex).selected;
}
void cUnzip::setFileSelected(int32_t lIndex, bool bState)
{
    entry(lIndex).selected = bState;
}

int64_t cUnzip::FilePackedSize(int32_t lIndex) const
{
    // Derived from the size and the whole-number ratio, so it is not an exact byte count: size
    // 1999 with ratio 35 gives 69965 / 100 = 699. The product is checked before the division, so a
    // very large size raises an overflow error instead of wrapping.
    const Entry& e = entry(lIndex);
    int64_t product = 0;
    if (__builtin_mul_overflow(e.size, int64_t(e.ratio), &product))
        Raise(errornumbers::kOverflow, "cUnzip");
    return product / 100; // truncated toward zero
}

void cUnzip::Directory()
{
    m_control.zipFile = ZipFile();
    m_control.extractFolder = QByteArray(1, '\0');
    // The control block outlives the call, so Directory and Unzip each set the list flag, and
    // neither inherits the other's mode.
    m_control.list = 1;
    mUnzip::VBUnzip(*this, m_control, 0, {}, 0, {});
}

bool cUnzip::Unzip()
{
    if (ZipFile().isEmpty())
        return false;
    std::vector<QByteArray> include;
    // Without a listing there is nothing to select from, and VBUnzip gets an include count of 0.
    if (FileCount() >= 1) {
        for (const Entry& e : m_entries)
            if (e.selected)
                include.push_back(e.storedName);
        // A full selection is passed as no list at all: with 3 of 3 entries selected the count is
        // 0, with 2 of 3 it is 2 along with their stored names.
        if (include.size() == m_entries.size())
            include.clear();
    }
    m_control.zipFile = ZipFile();
    m_control.list = 0;
    m_control.extractFolder = m_unzipFolder;
    const int32_t result = mUnzip::VBUnzip(*this, m_control, int32_t(include.size()), include, 0, {});
    return result != 0;
}

QByteArray cUnzip::UnzipFolder() const
{
    return m_unzipFolder;
}
void cUnzip::setUnzipFolder(const QByteArray& sFolder)
{
    m_unzipFolder = sFolder;
}
QByteArray cUnzip::ZipFile() const
{
    return m_control.zipFile;
}

void cUnzip::setZipFile(const QByteArray& sZipFile)
{
    m_control.zipFile = sZipFile;
    // The entries and their selection describe the former archive; they go even when the same path
    // is set again.
    m_entries.clear();
}

// The unnamed double argument is left as the caller set it.
void cUnzip::GetVersion(int32_t& lMajor, int32_t& lMinor, int32_t& lRevision, double&, QByteArray& sExtraInfo)
{
    const platform::ZipLayerVersion v = platform::zipLayerVersion();
    lMajor = v.major;
    lMinor = v.minor;
    lRevision = v.patch;
    sExtraInfo = v.betaText;
}

void cUnzip::AddDirectoryEntry(const QByteArray& storedName, double date, int64_t size, int32_t crc, bool encrypted,
    int32_t ratio, const QByteArray& method)
{
    QByteArray name = storedName;
    QByteArray folder;
    mUnzip::SplitZipPath(name, folder);
    // An entry with no file name left after the split is not recorded, so FileCount and the
    // indexes can cover fewer entries than were reported.
    if (name.isEmpty())
        return;
    // Entries share one copy of their method's text.
    const bool sameMethod = !m_entries.empty() && m_entries.back().method == method;
    // Only the previous entry's method is compared, so a run of equal methods shares one buffer
    // through QByteArray's implicit sharing. The final true makes each new entry selected until
    // setFileSelected clears it.
    m_entries.push_back(
        { storedName, size, ratio, sameMethod ? m_entries.back().method : method, date, crc, encrypted, true });
}

void cUnzip::RaiseOverwritePrompt(const QByteArray& fileName, int32_t& response)
{
    // With no callback set, response keeps the value the caller put in; cancel and password behave
    // the same way in the methods below.
    if (OverwritePrompt)
        OverwritePrompt(fileName, response);
}

void cUnzip::RaiseProgress(const QByteArray& message)
{
    if (PrintMessage)
        PrintMessage(1, message);
}

void cUnzip::RaiseCancel(const QByteArray& message, bool& cancel)
{
    if (ServiceMessage)
        ServiceMessage(message, cancel);
}

void cUnzip::RaisePasswordRequest(QByteArray& password, bool& cancel)
{
    if (PasswordRequest)
        PasswordRequest(password, cancel);
}
