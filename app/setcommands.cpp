/*
 * Turns plain flags into command states, and names and deletes the files of a set. Nothing is kept
 * between calls; DeleteSetFiles walks the list SetFiles builds, so a path added there is deleted
 * too.
 */
#include "setcommands.h"

#include "core/setfile.h"
#include "core/versionline.h"
#include "engine/restorelist.h"
#include "engine/sourcemounts.h"

#include <algorithm>
#include <system_error>

namespace setcommands {

CommandStates AfterRelease(bool rowUnderPoint, bool setInvalid, bool offersRestore)
{
    CommandStates states;
    if (!rowUnderPoint)
        return states;
    states.remove = true;
    if (setInvalid)
        return states;
    states.backup = true;
    states.settings = true;
    states.restore = offersRestore;
    // Does not follow offersRestore: a valid set without a stored version gets restore false but
    // fileRestore true.
    states.fileRestore = true;
    return states;
}

bool OffersRestore(bool hasRun, const QByteArrayList& versions)
{
    // When hasRun is true, no line is parsed.
    return hasRun || std::any_of(versions.cbegin(), versions.cend(), [](const QByteArray& line) {
        return line.contains('|') && VersionLine::Parse(line).kind != VersionLine::Kind::None;
    });
}

std::vector<std::filesystem::path> SetFiles(const QByteArray& setName)
{
    const std::filesystem::path setFile = setfile::SetFilePath(setName);
    std::filesystem::path fileList = setFile;
    fileList.replace_extension(".sfl");
    return { setFile, fileList, restorelist::LastRunListPath(setName), restorelist::RestoreListPath(setName),
        sourcemounts::MemoryPath(setName) };
}

std::vector<std::filesystem::path> DeleteSetFiles(const QByteArray& setName)
{
    std::vector<std::filesystem::path> kept;
    // The whole list is built before the first removal, so a name that makes SetFiles throw leaves
    // each file in place.
    for (const std::filesystem::path& file : SetFiles(setName)) {
        std::error_code error;
        std::filesystem::remove(file, error); // false without error when it does not exist
        if (error)
            kept.push_back(file);
    }
    std::error_code error;
    const std::filesystem::path lists = restorelist::VersionListsFolder(setName);
    // A missing folder is no error here; after a failure, part of its contents may already be
    // gone.
    std::filesystem::remove_all(lists, error);
    if (error)
        kept.push_back(lists);
    return kept;
}

} // namespace setcommands
