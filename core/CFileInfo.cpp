/*
 * Describes one file or folder and changes its times and read-only state. FullPathName makes the
 * path absolute and calls Refresh, which reads the disk and fills the fields that the rest works
 * on, so it has to come first: SetAttr and SetTime refuse while m_fileExists is false. The setters
 * write to the disk and, when that succeeded, call Refresh so that the fields show what was really
 * stored. The two formatting methods use only their argument.
 */
#include "CFileInfo.h"

#include "modErrHandler.h"
#include "platform/formats.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

bool hasWildcard(const QByteArray& name)
{
    return name.contains('*') || name.contains('?');
}

// The first entry of folder (by name) that matches pattern; empty when none does.
QByteArray firstMatch(const QByteArray& folder, const QByteArray& pattern)
{
    // Refresh passes an empty folder for a pattern directly below the root. Without
    // QDir::CaseSensitive the match ignores case.
    const QStringList names = QDir(QFile::decodeName(folder.isEmpty() ? QByteArray("/") : folder))
                                  .entryList({ QFile::decodeName(pattern) },
                                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    return names.isEmpty() ? QByteArray() : QFile::encodeName(names.front());
}

double birthOrModifyTime(const QByteArray& path, const struct stat& st, bool follow)
{
    struct statx sx;
    // statx can succeed on a file system that keeps no birth time, so the returned mask is checked
    // too; the modify time then takes its place.
    if (::statx(AT_FDCWD, path.constData(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0
        && (sx.stx_mask & STATX_BTIME))
        return Formats::fileTimeValue(std::time_t(sx.stx_btime.tv_sec));
    return Formats::fileTimeValue(st.st_mtime);
}

// Changes only a to z, so the bytes of multi-byte UTF-8 characters stay intact and the length
// stays the same, which Refresh relies on when it cuts m_shortPath.
QByteArray upperAscii(const QByteArray& bytes)
{
    QByteArray out = bytes;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// A number in the fixed form with "," between thousands.
QString groupThousands(qint64 n)
{
    QString digits = QString::number(n);
    // Works from the right: 1234567 becomes "1234,567" at i = 4 and "1,234,567" at i = 1.
    // FormatFileSize passes only numbers from 100 up, so no sign gets in the way.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

} // namespace

void CFileInfo::FullPathName(const QByteArray& newVal)
{
    modErrHandler::Guard("CFileInfo.FullPathName(newVal)", { newVal }, [&] {
        if (newVal.isEmpty() || newVal.contains('\0'))
            return; // nothing to resolve: nothing changes
        // The path is normalised as text, without looking at links: "docs/../a.txt" in /home/u
        // becomes "/home/u/a.txt".
        const std::filesystem::path resolved = std::filesystem::absolute(newVal.toStdString()).lexically_normal();
        QByteArray full = QByteArray::fromStdString(resolved.string());
        // "/data/" becomes "/data", as Refresh would otherwise find an empty name behind the last
        // slash. The root keeps its slash.
        if (full.size() > 1 && full.endsWith('/'))
            full.chop(1);
        m_fullPathName = full;
        Refresh();
    });
}

void CFileInfo::Refresh()
{
    modErrHandler::Guard("CFileInfo.Refresh", {}, [&] {
        const qsizetype slash = m_fullPathName.lastIndexOf('/');
        // "/a/b.txt" gives "/a" and "b.txt"; "/b.txt" gives an empty folder, and adding '/' again
        // below restores the path.
        const QByteArray folder = slash < 0 ? QByteArray() : m_fullPathName.left(slash);
        QByteArray name = m_fullPathName.mid(slash + 1);
        if (name.isEmpty()) { // the root has no entry of its own
            m_fileExists = false;
            return;
        }
        struct stat lst;
        // lstat lets a link whose target is gone still count as existing. A file whose real name
        // contains "*" is found here, before any pattern search.
        if (::lstat(m_fullPathName.constData(), &lst) != 0) {
            // Not there by that name: a pattern resolves to its first match.
            const QByteArray match = hasWildcard(name) ? firstMatch(folder, name) : QByteArray();
            if (match.isEmpty() || ::lstat((folder + '/' + match).constData(), &lst) != 0) {
                // Only the flag is cleared; size, times and names keep the values of the last
                // successful call, so callers must check it first.
                m_fileExists = false;
                return;
            }
            name = match;
        }
        const QByteArray path = folder + '/' + name;
        struct stat st = lst;
        const bool isLink = S_ISLNK(lst.st_mode);
        // Size, times and mode are those of the link's target. If the target cannot be reached,
        // those of the link itself are used.
        const bool followed = isLink && ::stat(path.constData(), &st) == 0;
        if (isLink && !followed)
            st = lst;

        m_fileExists = true;
        m_pathExists = true;
        m_fileSize = S_ISDIR(st.st_mode) ? 0 : st.st_size; // a folder has no size of its own
        // st_blocks counts units of 512 bytes, so 8 blocks give 4096: the space taken on disk, not
        // the length.
        m_compressedSize = int64_t(st.st_blocks) * 512;
        int32_t attributes = 0;
        if (!(st.st_mode & S_IWUSR))
            attributes |= kReadOnly;
        if (name.startsWith('.'))
            attributes |= kHidden;
        if (S_ISDIR(st.st_mode))
            attributes |= kDirectory;
        if (isLink)
            attributes |= kReparsePoint;
        // kNormal stands alone; it is set only when no other attribute applies.
        m_attributes = attributes ? attributes : kNormal;
        m_creationTime = birthOrModifyTime(path, st, followed);
        m_lastAccessTime = Formats::fileTimeValue(st.st_atime);
        m_modifyTime = Formats::fileTimeValue(st.st_mtime);
        m_filename = name;

        m_filePath = folder + '/';
        // A pattern is replaced by the name it matched, so SetAttr, SetTime and later refreshes
        // stay with that one file.
        m_fullPathName = m_filePath + m_filename;
        const qsizetype dot = m_filename.lastIndexOf('.');
        // "a.tar.gz" gives "gz", ".profile" gives "profile", and a name without a dot gives
        // nothing.
        m_fileExtension = dot < 0 ? QByteArray() : m_filename.mid(dot + 1);
        m_shortName = upperAscii(m_filename);
        m_shortPathName = m_fullPathName;
        m_shortPath = m_shortPathName.left(m_shortPathName.size() - m_shortName.size());

        m_displayName = QFile::decodeName(m_filename);
        // The type by the name alone: reading the file to tell its type would hold the caller
        // on a share or a FUSE disk that does not answer.
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(QFile::decodeName(m_fullPathName),
            QMimeDatabase::MatchExtension);
        m_typeName = mime.isValid() && !mime.isDefault() ? mime.comment() : QString();
        // Without a known type, "data.xyz" becomes "XYZ File" and a name without extension just
        // "File".
        if (m_typeName.trimmed().isEmpty())
            m_typeName = (QString::fromUtf8(upperAscii(m_fileExtension)) + QStringLiteral(" File")).trimmed();
    });
}

bool CFileInfo::SetAttr(int32_t NewAttr)
{
    bool result = false;
    modErrHandler::Guard("CFileInfo.SetAttr(NewAttr)", { NewAttr }, [&] {
        if (!m_fileExists)
            return;
        // Only the read-only bit has a place to be stored here.
        const int32_t changed = (NewAttr ^ m_attributes) & ~(kReadOnly | kNormal);
        // A change to any other bit refuses the whole call. For a hidden file, kReadOnly alone is
        // refused since it would drop kHidden; both together pass. kNormal is left out of the
        // comparison because it comes and goes with the other bits.
        if (changed)
            return;
        struct stat st;
        if (::stat(m_fullPathName.constData(), &st) != 0)
            return;
        mode_t mode = st.st_mode & 07777;
        // Setting takes write permission from everyone, clearing returns it to the owner only:
        // 0664 becomes 0444, and then 0644.
        mode = (NewAttr & kReadOnly) ? mode_t(mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : mode_t(mode | S_IWUSR);
        result = ::chmod(m_fullPathName.constData(), mode) == 0;
    });
    return result;
}

bool CFileInfo::SetTime(double NewTime, int WhichTime)
{
    bool result = false;
    modErrHandler::Guard("CFileInfo.SetTime(NewTime,WhichTime)", { NewTime, WhichTime }, [&] {
        if (!m_fileExists || (WhichTime != 1 && WhichTime != 2))
            return; // the birth time cannot be set
        const QDateTime local = Formats::fromDateValue(NewTime);
        // UTIME_OMIT leaves the other time untouched. Slot 0 is the access time and slot 1 the
        // modify time; fractions of a second are dropped.
        struct timespec times[2] = { { 0, UTIME_OMIT }, { 0, UTIME_OMIT } };
        times[WhichTime == 1 ? 0 : 1] = { std::time_t(local.toSecsSinceEpoch()), 0 };
        result = ::utimensat(AT_FDCWD, m_fullPathName.constData(), times, 0) == 0;
    });
    return result;
}

void CFileInfo::CreationTime(double newVal)
{
    // SetTime refuses 0, so the file and the fields stay as they are.
    if (SetTime(newVal, 0))
        Refresh();
}

void CFileInfo::LastAccessTime(double newVal)
{
    if (SetTime(newVal, 1))
        Refresh();
}

void CFileInfo::ModifyTime(double newVal)
{
    if (SetTime(newVal, 2))
        Refresh();
}

void CFileInfo::Attributes(int32_t newVal)
{
    if (newVal == m_attributes)
        return;
    if (SetAttr(newVal))
        Refresh();
}

QString CFileInfo::FormatFileDate(double dt) const
{
    QString result;
    modErrHandler::Guard("CFileInfo.FormatFileDate(dt)", { ErrArg::date(dt) },
        [&] { result = Formats::shortDate(dt) + u' ' + Formats::longTime(dt); });
    return result;
}

QString CFileInfo::FormatFileSize(double Size) const
{
    QString result;
    modErrHandler::Guard("CFileInfo.FormatFileSize(Size)", { Size }, [&] {
        const double kb = Size / 1024;
        // Sizes below 1024, zero included, show as "1.0 KB". Above that, 1536 gives "1.5 KB" and
        // 2097152 gives "2,048 KB".
        if (Size < 1024)
            result = QStringLiteral("1.0 KB");
        else if (kb < 100)
            result = QString::number(std::round(kb * 10) / 10, 'f', 1) + QStringLiteral(" KB");
        else if (kb < 10'000'000)
            result = groupThousands(qint64(std::round(kb))) + QStringLiteral(" KB");
    });
    return result;
}
