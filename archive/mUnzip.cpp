/*
 * Runs one listing or extraction through platform::unzipArchive for a cUnzip object. VBUnzip notes
 * the object in CurrentUnzip, copies the option record into the layer's options and hands over the
 * callbacks, which reach the object through that pointer and pass messages, questions and entries
 * on to it. The Unzip...Callback functions catch what is thrown inside them, so it does not pass
 * through the layer; errors of VBUnzip itself go on to its caller.
 */
#include "mUnzip.h"

#include "cUnzip.h"

#include "core/modErrHandler.h"
#include "core/modFTPBackup.h"
#include "platform/eventpump.h"
#include "platform/formats.h"
#include "platform/ziplayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstring>

namespace mUnzip {

cUnzip* CurrentUnzip = nullptr;
bool PasswordDeclined = false;

namespace {

QByteArray forHolder(QByteArray text)
{
    text.replace('/', '\\');
    return text;
}

QString programName()
{
    // Drops the folder and the last suffix only: "/opt/tool.1.bin" gives "tool.1".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

} // namespace

int32_t VBUnzip(cUnzip& object, const UnzipControl& options, int32_t includeCount,
    const std::vector<QByteArray>& includeNames, int32_t excludeCount, const std::vector<QByteArray>& excludeNames)
{
    try {
        CurrentUnzip = &object;
        if (includeCount > kMaxListNames || excludeCount > kMaxListNames)
            Raise(errornumbers::kSubscriptOutOfRange, "mUnzip.VBUnzip");
        // Clamps count to the names really there: with three names, 5 gives three and -1 gives
        // none.
        const auto first = [](const std::vector<QByteArray>& names, int32_t count) {
            return std::vector<QByteArray>(names.begin(),
                names.begin() + std::min<size_t>(size_t(std::max(count, 0)), names.size()));
        };

        platform::UnzipOptions o;
        o.archive = modFTPBackup::TrimNull(options.zipFile);
        o.folder = modFTPBackup::TrimNull(options.extractFolder);
        o.list = options.list != 0;
        o.test = options.test != 0;
        o.useFolderNames = options.folderNames != 0;
        o.overwrite = options.overwrite != 0;
        o.promptOverwrite = options.promptOverwrite != 0;
        o.onlyNewer = options.onlyNewer != 0;
        o.spaceToUnderscore = options.spaceToUnderscore != 0;
        o.convertLineEnds = options.convertLineEnds != 0;
        o.caseSensitive = options.caseSwitch != 0;
        o.messageLevel = options.messageLevel;

        platform::UnzipCallbacks callbacks;
        callbacks.print = UnzipPrintCallback;
        callbacks.replace = UnzipReplaceCallback;
        callbacks.password = UnzipPasswordCallback;
        callbacks.message = UnzipMessageCallback;
        callbacks.service = UnzipServiceCallback;
        callbacks.keepGoing = [] {
            // Comes before the test, so a stop requested while it runs is seen by this same call.
            platform::KeepResponsive();
            return !(CurrentUnzip && CurrentUnzip->StopRequested && CurrentUnzip->StopRequested());
        };

        // Without this reset, a password declined in an earlier call would refuse this one
        // unasked.
        PasswordDeclined = false;
        return platform::unzipArchive(first(includeNames, includeCount), first(excludeNames, excludeCount), o,
            callbacks);
    } catch (...) {
        modErrHandler::SetErrFromCurrentException();
        CurrentUnzip = nullptr;
        // Number and text are copied out first because Err.Clear() wipes them before the error is
        // raised again.
        const int32_t number = Err.Number;
        const QString description = Err.Description;
        Err.Clear();
        Raise(number, programName() + ".VBUnzip", description);
    }
}

int32_t UnzipPrintCallback(const char* text, int32_t length)
{
    try {
        // Text outside 2 to 1023 bytes, such as a lone line break, is dropped.
        if (CurrentUnzip && text && length >= 2 && length <= 1023)
            CurrentUnzip->RaiseProgress(forHolder(QByteArray(text, length)));
    } catch (...) {
    }
    return 0;
}

int32_t UnzipReplaceCallback(const QByteArray& fileName)
{
    // Stays the answer when there is no object or the prompt leaves it unchanged.
    int32_t response = 100;
    try {
        if (CurrentUnzip)
            CurrentUnzip->RaiseOverwritePrompt(forHolder(modFTPBackup::TrimNull(fileName)), response);
    } catch (...) {
    }
    return response;
}

int32_t UnzipPasswordCallback(char* buffer, int32_t size, const QByteArray&, const QByteArray&)
{
    // One refusal holds for the rest of the call: later entries are turned down without another
    // prompt.
    if (PasswordDeclined)
        return 1;
    try {
        QByteArray password;
        bool cancel = false;
        if (CurrentUnzip)
            CurrentUnzip->RaisePasswordRequest(password, cancel);
        // Blanks around the password are lost, and one made only of blanks counts as declined.
        password = password.trimmed();
        if (password.isEmpty() || cancel) {
            PasswordDeclined = true;
            return 1;
        }
        // The smallest limit wins: 100 bytes for a size of 80 copy 80, and a negative size copies
        // none.
        const size_t n = std::min<size_t>({ size_t(password.size()), 254, size_t(std::max(size, 0)) });
        std::memcpy(buffer, password.constData(), n);
        return 0;
    } catch (...) {
    }
    return 0;
}

void UnzipMessageCallback(int64_t, int64_t packedSize, int32_t factor, int32_t month, int32_t day, int32_t year,
    int32_t hour, int32_t minute, char, const QByteArray& fileName, const QByteArray& method, uint32_t crc,
    char encryption)
{
    try {
        // The layer passes no seconds, so they are 0; note that the year moves to the front.
        const double date = Formats::dateValue(year, month, day, hour, minute, 0);
        const bool encrypted = (static_cast<unsigned char>(encryption) & 0x40) != 0;
        if (CurrentUnzip) // the whole name: a shortened one would no longer select its entry
            CurrentUnzip->AddDirectoryEntry(modFTPBackup::TrimNull(fileName), date, packedSize,
                static_cast<int32_t>(crc), encrypted, factor, modFTPBackup::TrimNull(method.left(256)));
    } catch (...) {
    }
}

int32_t UnzipServiceCallback(const QByteArray& entryName, int32_t number)
{
    bool cancel = false;
    try {
        // number also caps the name's bytes; outside this range no event is raised and the entry
        // goes on.
        if (CurrentUnzip && number >= 2 && number <= 1023)
            CurrentUnzip->RaiseCancel(forHolder(modFTPBackup::TrimNull(entryName).left(number)), cancel);
    } catch (...) {
    }
    return cancel ? 1 : 0;
}

void SplitZipPath(QByteArray& path, QByteArray& folder)
{
    path = modFTPBackup::TrimNull(path);
    // One pass both converts and finds the cut: "a/b/c.txt" gives 3, hence folder "a\b" and name
    // "c.txt". A leading "/" gives 0 and an empty folder.
    const qsizetype last = ReplaceChar(path, '/', '\\');
    if (last >= 0) {
        folder = path.left(last);
        path = path.mid(last + 1);
    }
}

qsizetype ReplaceChar(QByteArray& text, char from, char to)
{
    qsizetype last = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == from) {
            text[i] = to;
            last = i;
        }
    }
    return last;
}

} // namespace mUnzip
