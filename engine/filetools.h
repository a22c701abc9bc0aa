#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The work of the File Decryptor and File Extractor, without their windows: which file a
// ".bf" file decrypts to, which folder an archive is proposed to extract into, and the two
// operations. Both take the program's one run-at-a-time guard (a backup or restore cannot
// start inside them, nor they inside a run) and stop when CancelRequested becomes true (the
// caller clears it before it starts them). They block the caller's thread but let the
// event loop run.
namespace filetools {

// Whether a typed path can be worked on: not empty and absolute.
bool UsablePath(const QByteArray& path);

// The file a ".bf" file decrypts to: the path without its ".bf" ending (any letter case);
// a path without that ending gets ".decrypted" appended instead.
QByteArray DecryptTarget(const QByteArray& source);

// The folder proposed for an archive: the path without its ".zip" ending (any letter case);
// a path without that ending gets ".extracted" appended instead.
QByteArray ExtractFolderFor(const QByteArray& archive);

// How an operation ended.
enum class Outcome {
    Done,      // the work was done (for an extraction: see notWritten)
    Failed,    // nothing was written; message says why
    Cancelled, // stopped by CancelRequested; no partly written file is left behind
    Busy,      // another run holds the run-at-a-time guard; nothing was done
};

struct Result {
    Outcome outcome = Outcome::Failed;
    QString message;        // why it failed, or what holds the guard
    QStringList notWritten; // an extraction's entries that were not written, each with its reason
};

// Decrypts source into target (replaced when it exists: ask before calling). A wrong
// password or a damaged file fails with nothing written. progress gets the share done in
// percent.
Result Decrypt(const QByteArray& source, const QByteArray& target, const QByteArray& password,
    const std::function<void(int32_t percent)>& progress);

// What the extraction asks and tells its caller.
struct ExtractHooks {
    // A file entry is next: its number from 1, the number of file entries, its name.
    std::function<void(int32_t number, int32_t count, const QString& name)> entry;
    // A file of that name exists in the folder: true replaces it, false keeps it.
    std::function<bool(const QString& name)> replace;
};

// Extracts every entry of archive below folder with the entries' folders (the folder is
// made when missing). Nothing is written outside folder; existing files are replaced only
// when hooks.replace says so. Every entry that was not written is listed in notWritten.
Result Extract(const QByteArray& archive, const QByteArray& folder, const ExtractHooks& hooks);

} // namespace filetools
