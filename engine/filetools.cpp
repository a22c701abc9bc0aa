/*
 * Decrypts a file or extracts an archive for the tool windows and reports how it ended as a
 * Result. Decrypt and Extract each take the program-wide run guard first and hold it until they
 * return, then leave the real work to modHEX or cUnzip. Exceptions from that work are caught here
 * and become an outcome with a message, while cUnzip's callbacks pass entries, questions and
 * messages between the archive code and the caller's hooks.
 */
#include "filetools.h"

#include "archive/cUnzip.h"
#include "archive/clsBlowfish.h"
#include "archive/modHEX.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/xfileExists.h"
#include "platform/reentry.h"
#include "platform/ziplayer.h"

#include <QFile>

namespace filetools {

namespace {

// A path with its ending cut (compared in any letter case), or with fallback appended when
// it lacks the ending or the name would be left empty.
QByteArray withoutEnding(const QByteArray& path, const QByteArray& ending, const QByteArray& fallback)
{
    const QByteArray name = xfileExists::GetFileName(path);
    // The name must be longer than the ending so that some name is left: for ".bf", "/a/x.BF"
    // gives "/a/x", but "/a/.bf" gives "/a/.bf.decrypted". Only the path is lowered, so ending has
    // to be passed in lower case.
    if (name.size() > ending.size() && name.right(ending.size()).toLower() == ending)
        return path.chopped(ending.size());
    return path + fallback;
}

// The text of the failure being handled (inside a catch block).
QString currentFailure()
{
    modErrHandler::SetErrFromCurrentException();
    const QString text = Err.Description;
    Err.Clear();
    return text;
}

// The unzip messages name entries with "\" between folders; a person on this system reads "/".
QString shown(QByteArray name)
{
    name.replace('\\', '/');
    return QFile::decodeName(name);
}

// Whether an unzip message tells of an entry (or the archive) that was not written.
bool tellsOfNotWritten(const QByteArray& line)
{
    return line.startsWith("refused:") || line.startsWith("skipping:") || line.startsWith("error:")
        || line.startsWith("caution:");
}

Result busy()
{
    return { Outcome::Busy, platform::RunGuard::holder(), {} };
}

} // namespace

bool UsablePath(const QByteArray& path)
{
    // An empty path has no first character to match, so this one test refuses it along with
    // relative paths.
    return path.startsWith('/');
}

QByteArray DecryptTarget(const QByteArray& source)
{
    return withoutEnding(source, ".bf", ".decrypted");
}

QByteArray ExtractFolderFor(const QByteArray& archive)
{
    return withoutEnding(archive, ".zip", ".extracted");
}

Result Decrypt(const QByteArray& source, const QByteArray& target, const QByteArray& password,
    const std::function<void(int32_t percent)>& progress)
{
    platform::RunGuard guard(QStringLiteral("the File Decryptor"));
    if (!guard.acquired())
        return busy();
    try {
        modHEX::DecryptFile(source.toStdString(), target.toStdString(), password, progress);
    } catch (const VbError& e) {
        // The flag is looked at before the error, so a requested stop is not reported as a wrong
        // password.
        if (CancelRequested)
            return { Outcome::Cancelled, {}, {} };
        return { Outcome::Failed,
            clsBlowfish::IsSizeError(e) ? QStringLiteral("The password is wrong or the file is damaged.")
                                        : e.description,
            {} };
    } catch (...) {
        return { Outcome::Failed, currentFailure(), {} };
    }
    // Returning without an exception is not enough for Done; target must exist too.
    if (!xfileExists::FileExists(target))
        return { Outcome::Failed, QStringLiteral("No file was written."), {} };
    return { Outcome::Done, {}, {} };
}

Result Extract(const QByteArray& archive, const QByteArray& folder, const ExtractHooks& hooks)
{
    platform::RunGuard guard(QStringLiteral("the File Extractor"));
    if (!guard.acquired())
        return busy();
    Result result { Outcome::Done, {}, {} };
    // Declared outside the try so that it outlives unzip, whose callback appends to it, and can be
    // read after the extraction.
    QList<QByteArray> messages;
    try {
        cUnzip unzip;
        unzip.PrintMessage = [&](int32_t, const QByteArray& text) { messages << text.trimmed(); };
        unzip.StopRequested = [] { return CancelRequested; };
        unzip.setZipFile(archive);
        unzip.Directory();
        if (CancelRequested)
            return { Outcome::Cancelled, {}, {} };
        const int32_t count = unzip.FileCount();
        // Having no entries is a failure only when reading the archive left messages, which then
        // become the reason.
        if (count == 0 && !messages.isEmpty()) {
            QStringList lines;
            for (const QByteArray& m : std::as_const(messages))
                lines << shown(m);
            return { Outcome::Failed, lines.join(QLatin1Char('\n')), {} };
        }
        // Drops what the listing said, so that notWritten is built only from what Unzip() reports.
        messages.clear();
        int32_t number = 0;
        unzip.ServiceMessage = [&](const QByteArray& name, bool& cancel) {
            if (hooks.entry && !name.endsWith('\\'))
                hooks.entry(++number, count, shown(name)); // folders are not counted
            // Set for folder entries too, although they are neither numbered nor passed to
            // hooks.entry.
            cancel = CancelRequested;
        };
        unzip.OverwritePrompt = [&](const QByteArray& name, int32_t& answer) {
            // Without a replace hook the answer is no, so existing files are kept.
            answer = hooks.replace && hooks.replace(shown(name)) ? platform::UnzipReplaceYes : platform::UnzipReplaceNo;
        };
        unzip.setUnzipFolder(folder);
        unzip.setUseFolderNames(true);
        unzip.setCaseSensitiveFileNames(true);
        unzip.setPromptToOverwrite(true);
        unzip.Unzip();
    } catch (...) {
        if (CancelRequested)
            return { Outcome::Cancelled, {}, {} };
        return { Outcome::Failed, currentFailure(), {} };
    }
    // Catches a stop that ended Unzip() without an exception, before the messages are read as a
    // finished extraction.
    if (CancelRequested)
        return { Outcome::Cancelled, {}, {} };
    for (const QByteArray& m : std::as_const(messages))
        if (tellsOfNotWritten(m))
            result.notWritten << shown(m);
    return result;
}

} // namespace filetools
