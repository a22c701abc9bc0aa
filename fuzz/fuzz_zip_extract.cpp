// Archives as they may come back from a destination: listing, testing and extracting any
// bytes. Nothing is ever written outside the extraction folder, no link is created there,
// and no file gets a set-user or set-group bit.
// Input: a byte of option bits, then the archive.
#include "archive/cUnzip.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "fuzzsupport.h"
#include "platform/ziplayer.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The folder the fuzzer works in: the archive, and the extraction folder eight levels down
// (so that a name climbing out of it lands where the check below sees it).
struct Place {
    QTemporaryDir root;
    fs::path base() const { return root.path().toStdString(); }
    fs::path archive() const { return base() / "archive.zip"; }
    fs::path folder() const { return base() / "d1/d2/d3/d4/d5/d6/d7/d8/out"; }
};

// Everything below the working folder is the archive, a folder on the way down, or below
// the extraction folder; nothing below that is a link or carries a set-id bit.
void checkNothingOutside(const Place& place)
{
    const fs::path out = place.folder();
    for (auto it = fs::recursive_directory_iterator(place.base()); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const bool inside = p == out || p.string().rfind(out.string() + "/", 0) == 0;
        if (!inside) {
            const bool onTheWay = it->is_directory() && !it->is_symlink()
                && out.string().rfind(p.string() + "/", 0) == 0;
            FUZZ_CHECK(p == place.archive() || onTheWay, QByteArray::fromStdString(p.string()));
            continue;
        }
        FUZZ_CHECK(!it->is_symlink(), QByteArray::fromStdString(p.string()));
        struct stat st {};
        FUZZ_CHECK(::lstat(p.c_str(), &st) == 0 && !(st.st_mode & (S_ISUID | S_ISGID)),
            QByteArray::fromStdString(p.string()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzzsupport::ensureApp();
    CancelRequested = false;
    static Place place;
    const uint8_t bits = data[0];
    {
        std::ofstream file(place.archive(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    std::error_code ec;
    fs::remove_all(place.folder(), ec);

    // The listing the restore shows, through cUnzip as the restore reads it.
    cUnzip listing;
    listing.setZipFile(QByteArray::fromStdString(place.archive().string()));
    listing.Directory();
    for (int32_t i = 1; i <= listing.FileCount(); ++i) {
        try {
            (void)listing.FilePackedSize(i);
        } catch (const VbError& e) {
            FUZZ_CHECK(e.number == 6, e.what()); // overflow of the designed 32-bit product
        }
    }

    platform::UnzipOptions options;
    options.archive = QByteArray::fromStdString(place.archive().string());
    options.folder = QByteArray::fromStdString(place.folder().string());
    options.test = bits & 1;
    options.useFolderNames = bits & 2;
    options.overwrite = bits & 4;
    options.spaceToUnderscore = bits & 8;
    options.convertLineEnds = bits & 16;
    options.onlyNewer = bits & 32;
    platform::UnzipCallbacks callbacks;
    callbacks.password = [](char* buffer, int32_t capacity, const QByteArray&, const QByteArray&) {
        const char password[] = "secret";
        std::memcpy(buffer, password, std::min<size_t>(sizeof password, size_t(capacity)));
        return 0;
    };
    // Twice: the second pass meets the files of the first.
    for (int pass = 0; pass < ((bits & 64) ? 2 : 1); ++pass) {
        (void)platform::unzipArchive({}, {}, options, callbacks);
        checkNothingOutside(place);
    }
    return 0;
}
