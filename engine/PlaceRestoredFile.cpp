#include "PlaceRestoredFile.h"

#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/modTreeViewHandler.h"
#include "platform/diskcall.h"
#include "platform/eventpump.h"
#include "restorefiles.h"
#include "restoreview.h"

#include <sys/stat.h>

namespace {

QString sizeText(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? QString::number(qint64(st.st_size)) : QString();
}

QString dateText(const QByteArray& path)
{
    try {
        return modTreeViewHandler::GetFileDate(path);
    } catch (...) {
        return QString();
    }
}

// Puts the file at the target's name in its folder held open.
PlaceResult replace(const QByteArray& workCopy, PlaceFrom from, const platform::ReadOnlyFile* version,
    const platform::InFolder& target, const QByteArray& disk, std::optional<mode_t> mode, QString& failure)
{
    failure = from == PlaceFrom::WorkCopy ? restorefiles::MoveKeepingTime(workCopy, target, disk, mode)
        : version                         ? restorefiles::CopyKeepingTime(*version, target, disk, mode)
                                          : restorefiles::CopyKeepingTime(workCopy, target, disk, mode);
    return failure.isEmpty() ? PlaceResult::Placed : PlaceResult::Failed;
}

// The target is kept: a work copy is no longer needed.
PlaceResult skip(const QByteArray& workCopy, PlaceFrom from)
{
    if (from == PlaceFrom::WorkCopy)
        restorefiles::Remove(workCopy);
    return PlaceResult::Skipped;
}

} // namespace

PlaceResult PlaceRestoredFile(const QByteArray& workCopy, PlaceFrom from, const QByteArray& target,
    const QByteArray& root, restorefiles::TargetFolder& folder, PlaceVariant variant,
    const restorefiles::RestoredMode& mode, RestoreRunView& view, QString& failure,
    const platform::ReadOnlyFile* version)
{
    failure.clear();
    const QByteArray word = variant == PlaceVariant::TargetShownFirst ? "Final Copy: " : "Copying File: ";
    if (variant == PlaceVariant::TargetShownFirst) {
        view.setStatus(QStringLiteral("[Restoring Files]\r\n") + QString::fromUtf8(target));
        platform::DoEvents();
    }
    // Every step below reaches the target through its folder held open; target names it in
    // the log and the question.
    failure = folder.open(root, target);
    if (!failure.isEmpty())
        return PlaceResult::Failed;
    const platform::InFolder in = folder.inFolder(target);
    struct stat st {};
    if (!folder.lstatOf(target, st)) {
        modGeneral::LogEvent(word + workCopy + " > " + target);
        return replace(workCopy, from, version, in, target, mode.over(nullptr), failure);
    }
    const QByteArray at = folder.pathOf(target); // what stands there, for the question
    const auto linkedFolder = [&] {
        const auto led = platform::CallOnDisk(target.toStdString(), [at] {
            struct stat to {};
            return ::stat(at.constData(), &to) == 0 && S_ISDIR(to.st_mode);
        });
        return led && *led.value;
    };
    if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && linkedFolder())) {
        failure = QStringLiteral("a folder of that name is in the way");
        return PlaceResult::Failed;
    }
    const std::optional<mode_t> replacing = mode.over(&st); // what stands there now
    if (WarningAnswer == 9)
        return skip(workCopy, from);
    if (WarningAnswer == 8)
        return replace(workCopy, from, version, in, target, replacing, failure);

    WarningFile = QString::fromUtf8(target);
    // Both on their own disks through the gateway: the version's file may lie on a share.
    const auto shown = [](const QByteArray& disk, const QByteArray& path) {
        const auto texts = platform::CallOnDisk(disk.toStdString(),
            [path] { return std::pair(sizeText(path), dateText(path)); });
        return texts ? *texts.value : std::pair<QString, QString>();
    };
    const auto [existingSize, existingDate] = shown(target, at);
    const auto [newSize, newDate] = shown(workCopy, workCopy);
    WarningExistingSize = existingSize;
    WarningNewSize = newSize;
    WarningExistingDate = existingDate;
    WarningNewDate = newDate;
    WarningAnswer = int16_t(view.askOverwrite());
    switch (WarningAnswer) {
    case 6:
        modGeneral::LogEvent("Copying File: " + workCopy + " > " + target);
        WarningAnswer = 0;
        return replace(workCopy, from, version, in, target, replacing, failure);
    case 8:
        modGeneral::LogEvent("Copying File: " + workCopy + " > " + target);
        return replace(workCopy, from, version, in, target, replacing, failure);
    case 7:
        modGeneral::LogEvent("Skipping File (User): " + target);
        WarningAnswer = 0;
        return skip(workCopy, from);
    case 9: modGeneral::LogEvent("Skipping File (NoToAll): " + target); return skip(workCopy, from);
    default:
        // Cancel, or no answer because the restore itself was cancelled; the work copy goes
        // with the emptying of the work folder.
        if (WarningAnswer == 2)
            modGeneral::LogEvent("========Replace File Cancel Button Pressed by User==========");
        WarningAnswer = 2;
        return PlaceResult::Cancelled;
    }
}
