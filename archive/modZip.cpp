/*
 * Packs files into one archive through platform::zipArchive and gathers what the layer reports in
 * three shared variables. VBZip empties them, refuses switches that are not offered, and otherwise
 * lets the callbacks fill them while the layer works. Their contents therefore belong to the
 * latest call and must be read before the next one.
 */
#include "modZip.h"

#include "core/globals.h"
#include "platform/eventpump.h"
#include "platform/ziplayer.h"

#include <cstring>

namespace modZip {

QByteArray ZipMessageText;
std::vector<std::pair<QByteArray, QByteArray>> ZipNotRead;
std::vector<std::pair<QByteArray, platform::ReadingEnd>> ZipChanged;

namespace {

bool isProgressLine(QByteArrayView line)
{
    return line.startsWith("  adding: ") || line.startsWith("updating: ");
}

} // namespace

int32_t VBZip(int32_t count, const QByteArray& sZipFile, std::span<const QByteArray> names, const ZipSwitches& switches,
    const QByteArray& rootDir)
{
    // Cleared ahead of the switch test, so a refused call does not show an earlier call's results.
    ZipMessageText.clear();
    ZipNotRead.clear();
    ZipChanged.clear();

    const bool unsupported = switches.encrypt || switches.systemFiles || switches.crlfToLf || switches.lfToCrlf
        || switches.append || switches.shortNames || switches.moveFiles || switches.deleteEntries || switches.freshen;
    if (unsupported) {
        const QByteArray text = "zip error: Invalid command arguments (option not offered)";
        ZipPrintCallback(text.constData(), int32_t(text.size()));
        return platform::ZipBadOptions;
    }

    platform::ZipArchiveOptions options;
    options.recurse = switches.recurse != 0;
    options.update = switches.update != 0;
    options.noDirEntries = switches.noDirEntries != 0;
    options.junkPaths = switches.junkPaths != 0;
    options.verbose = switches.verbose != 0;
    options.quiet = switches.quiet != 0;
    options.level = 6; // Info-ZIP's default: a set has no level of its own
    options.rootDir = rootDir;
    options.readChangedAgain = switches.readChangedAgain != 0;

    platform::ZipCallbacks callbacks;
    callbacks.print = [](const char* buffer, int32_t length) { ZipPrintCallback(buffer, length); };
    callbacks.keepGoing = [] {
        // Events run first, so a cancel they set takes effect at once.
        platform::KeepResponsive();
        return !CancelRequested;
    };
    callbacks.notRead = [](const QByteArray& path, const QByteArray& reason) { ZipNotRead.emplace_back(path, reason); };
    callbacks.changed = [](const QByteArray& path, const platform::ReadingEnd& reading) {
        ZipChanged.emplace_back(path, reading);
    };

    // span::first must not get more than the span holds, hence the clamp; a negative count gives
    // no names.
    return platform::zipArchive(sZipFile, names.first(std::min<size_t>(size_t(std::max(count, 0)), names.size())),
        options, callbacks);
}

int32_t ZipPrintCallback(const char* buffer, int32_t length)
{
    try {
        if (buffer && length >= 0) {
            // Widened before adding 1, so the largest length cannot overflow.
            const size_t limit = std::min<size_t>(size_t(length) + 1, 4097);
            const QByteArrayView text(buffer, qsizetype(strnlen(buffer, limit)));
            if (ZipMessageText.size() > kKeptMessageBytes && isProgressLine(text)) {
                // Starting at size - 2 skips the closing line break, so the search finds the one
                // before the last line. After "ok\n  adding: a\n" last is 3, the start of "
                // adding: a"; with no earlier break it is 0.
                const qsizetype last = ZipMessageText.lastIndexOf('\n', ZipMessageText.size() - 2) + 1;
                // Only a progress line is cut away; a warning at the end stays.
                if (isProgressLine(QByteArrayView(ZipMessageText).sliced(last)))
                    ZipMessageText.truncate(last);
            }
            ZipMessageText.append(text);
        }
        // Runs after the append, so handlers already see the new text.
        platform::DoEvents();
    } catch (...) {
        // errors inside a callback are ignored
    }
    return 0;
}

int32_t ZipNoOpCallback(char*, int32_t, const char*, const char*)
{
    return 1;
}

QByteArray ZipBufferCallback(const QByteArray& buffer)
{
    return buffer;
}

} // namespace modZip
