#pragma once

// Test helpers of the restore tests: a tree of awkward file names, backups of it made in the
// layouts the backup run leaves (copies, one archive, one archive per file; ".bf" or not),
// and byte-exact file helpers (test paths may hold bytes that are not UTF-8).

#include "archive/clsZipFiles.h"
#include "archive/modHEX.h"
#include "core/globals.h"
#include "engine/diskidentity.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace restorefixture {

inline void writeBytes(const QByteArray& path, const QByteArray& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

inline QByteArray readBytes(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray all;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, got);
    ::close(fd);
    return all;
}

inline void setTime(const QByteArray& path, time_t when)
{
    const struct timespec times[2] = { { when, 0 }, { when, 0 } };
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

inline time_t modified(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_mtime : time_t(-1);
}

inline bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Every file below folder, relative to it, sorted (bytes as they are), but the identity file
// a backup run keeps in a destination folder (diskidentity).
inline QByteArrayList filesBelow(const QByteArray& folder)
{
    QByteArrayList files;
    std::error_code ec;
    const std::filesystem::path root(folder.toStdString());
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().filename() != diskidentity::kFileName)
            files << QByteArray::fromStdString(std::filesystem::relative(it->path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The source tree: names with blanks, a backslash, a byte that is not UTF-8, an empty file,
// a deeper folder; each file with its own past modification time. Returns the absolute paths.
inline QByteArrayList makeTree(const QByteArray& root)
{
    struct File {
        QByteArray relative;
        QByteArray content;
    };
    QByteArray random;
    for (int i = 0; i < 150000; ++i)
        random.append(char((i * 7919 + i / 13) & 0xff));
    const File files[] = {
        { "docs/a.txt", "alpha\n" },
        { "docs/sub dir/b c.txt", "with blanks\n" },
        { "docs/back\\slash.txt", "backslash in the name\n" },
        { "docs/lat\xe9n.txt", "a byte that is not UTF-8\n" },
        { "docs/empty.txt", "" },
        { "top.bin", random },
    };
    QByteArrayList paths;
    time_t when = 1600000000;
    for (const File& f : files) {
        const QByteArray path = root + '/' + f.relative;
        writeBytes(path, f.content);
        setTime(path, when);
        when += 86400 + 7;
        paths << path;
    }
    return paths;
}

// Packs the files added to zip into its archive; ends the test program at once, naming the
// archive and the cause, when the archive was not made (the ZIP layer's failures to load or
// to pack leave a result of 0 and the reason in FailureReason), since a restore of an
// archive that is not there would wait until the test's watchdog ends it.
inline void packOrStop(clsZipFiles& zip)
{
    FailureReason.clear();
    const int32_t result = zip.MakeZipFile();
    if (result != 0 || !exists(zip.ZipFileName()))
        qFatal("The test's archive %s was not made (%d): %s %s", zip.ZipFileName().constData(), int(result),
            qPrintable(FailureReason), zip.GetLastMessage().constData());
}

// A version's files below versionFolder as the backup run leaves them for compression 0 or 2
// (the relative path of each source below the folder; ".zip" per file for 2; ".bf" when
// encrypted, with the source's time), or for compression 1 one archive archiveName holding
// every source. Returns the archive's path for compression 1, else an empty text.
inline QByteArray makeVersion(const QByteArrayList& sources, const QByteArray& versionFolder, int compression,
    bool encrypted, const QByteArray& key, const QByteArray& archiveName = "Docs.zip")
{
    const auto encrypt = [&](const QByteArray& plain, const QByteArray& timeFrom) {
        modHEX::EncryptFile(plain.toStdString(), (plain + ".bf").toStdString(), key);
        setTime(plain + ".bf", modified(timeFrom));
        ::unlink(plain.constData());
    };
    if (compression == 1) {
        const QByteArray archive = versionFolder + '/' + archiveName;
        std::filesystem::create_directories(versionFolder.toStdString());
        clsZipFiles zip;
        zip.setZipFileName(archive);
        for (const QByteArray& source : sources)
            zip.AddFile(source);
        packOrStop(zip);
        if (encrypted) {
            encrypt(archive, archive);
            return archive + ".bf";
        }
        return archive;
    }
    for (const QByteArray& source : sources) {
        const QByteArray copy = versionFolder + source;
        std::filesystem::create_directories(std::filesystem::path(copy.toStdString()).parent_path());
        if (compression == 2) {
            clsZipFiles zip;
            zip.setZipFileName(copy + ".zip");
            zip.AddFile(source);
            packOrStop(zip);
            if (encrypted)
                encrypt(copy + ".zip", source);
        } else {
            writeBytes(copy, readBytes(source));
            setTime(copy, modified(source));
            if (encrypted)
                encrypt(copy, source);
        }
    }
    return QByteArray();
}

} // namespace restorefixture
