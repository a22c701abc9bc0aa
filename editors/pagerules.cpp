/*
 * Decides whether an editor page may be left, checks and proposes names, and builds the wizard's
 * summary. ValidateStep is the entry for a page: it hands the set name to ValidateFileName and the
 * folder destinations to ValidateFolders, and the first refusal ends the check, its message
 * travelling back in a StepCheck. Pages 2 and 3 check folders without a layout, while the wizard's
 * page 7 repeats the check with the layout CopiesLayoutOf derives from the finished pages. The
 * name functions look into the data folder at the time of the call, so their answers hold only for
 * that moment.
 */
#include "pagerules.h"

#include "core/setfile.h"
#include "core/targetfolders.h"
#include "core/timestampformat.h"
#include "destinations.h"
#include "timestamps.h"

#include <QFile>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

namespace pagerules {

namespace {

// Shared by set names and archive names, so a change here alters both checks. Line breaks and NUL
// are not in it; ValidateFileName tests those itself.
const QString kForbidden = QStringLiteral("<>\\/:\"*?|");

bool holdsForbidden(const QString& text)
{
    for (const QChar c : text) {
        if (kForbidden.contains(c))
            return true;
    }
    return false;
}

StepCheck refuse(const char* message)
{
    return { false, QString::fromUtf8(message) };
}

QString pathText(const QByteArray& bytes)
{
    return QFile::decodeName(bytes);
}

} // namespace

StepCheck ValidateStep(int step, const PageValues& values, Editor editor)
{
    switch (step) {
    case 1:
        if (editor != Editor::Wizard)
            return { false, QString() };
        return ValidateFileName(values.itemName, values.dataFolder);
    // The count is tested first because ValidateFolders passes an empty folder list and would not
    // notice missing entries.
    case 2: return values.sourceCount > 0 ? ValidateFolders(values, std::nullopt) : refuse(kNoSourcesText);
    case 3: return values.destinationCount > 0 ? ValidateFolders(values, std::nullopt) : refuse(kNoDestinationsText);
    case 4: return {};
    case 7: return editor == Editor::Wizard ? ValidateFolders(values, CopiesLayoutOf(values)) : StepCheck {};
    case 5:
        if (values.zipName.isEmpty())
            return refuse(kNoZipNameText);
        if (!ZipNameAcceptable(values.zipName))
            return refuse(kBadZipNameText);
        // With protection 0 the password boxes are ignored, so text left in them does not hold the
        // user on the page.
        if (values.protection != 0) {
            if (values.password.isEmpty())
                return refuse(kNoPasswordText);
            if (values.password != values.confirmation)
                return refuse(kPasswordMismatchText);
        }
        return {};
    case 6:
        // A start equal to the present time passes. A repeating or switched-off schedule leaves
        // oneOffStart unset and is not tested.
        if (values.oneOffStart && *values.oneOffStart < values.now)
            return refuse(kPastStartText);
        return {};
    default: return { false, QString() };
    }
}

StepCheck ValidateFolders(const PageValues& values, const std::optional<targetfolders::CopiesLayout>& layout)
{
    for (const QByteArray& folder : values.folders) {
        if (const std::optional<QString> refusal = destinations::FolderRefusal(folder, values.sources, layout))
            return { false, *refusal };
    }
    return {};
}

targetfolders::CopiesLayout CopiesLayoutOf(const PageValues& values)
{
    targetfolders::CopiesLayout layout;
    // Without timestamps the layout keeps its default timestampFolder, which stands for writing
    // straight into the destination.
    if (values.timestamps)
        layout.timestampFolder = timestampformat::FolderName(values.timestampFormat, values.accuracy,
            QFile::encodeName(values.itemName), values.now);
    // Only 1, the single archive, drops the path per source; 0 and 2 both keep it.
    layout.pathPerSource = values.compression != 1;
    return layout;
}

int MaxNameBytes(const QLocale& locale)
{
    // Every part named after the set holds the name and adds a fixed number of bytes.
    qsizetype added = 0;
    for (const char* ending : setfile::kSetNameEndings)
        added = std::max<qsizetype>(added, qsizetype(std::strlen(ending)));
    // An empty set name leaves just the fixed part of the archive's name: ".zip" is 4 bytes and
    // ".ndx" 4 more, so 8 are added.
    for (const char* archiveFile : { ".bf", ".ndx" })
        added = std::max(added, DefaultZipName(QString()).toUtf8().size() + qsizetype(std::strlen(archiveFile)));
    qsizetype timestamp = 0;
    for (int accuracy = 0; accuracy <= 3; ++accuracy)
        for (const QString& format : timestamps::FormatsFor(accuracy))
            for (int month = 1; month <= 12; ++month) {
                const QDateTime latest(QDate(2000, month, 28), QTime(23, 59, 59)); // two digits wherever they vary
                timestamp = std::max(timestamp, timestamps::Preview(format, latest, locale).toUtf8().size());
            }
    added = std::max(added, timestamp + 1); // the timestamp and a blank before the name
    // The longest addition decides: a timestamp of 19 bytes plus the blank would leave 255 - 20 =
    // 235 bytes for the name.
    return int(NAME_MAX - added);
}

std::optional<QString> NameRefusal(const QString& text, const QLocale& locale)
{
    // Empty text passes here; ValidateFileName refuses it before calling this function.
    if (!text.isEmpty() && text.trimmed().isEmpty())
        return QString::fromUtf8(kBlankNameText);
    // The limit applies to the encoded name, so bytes are counted, not characters.
    const qsizetype bytes = QFile::encodeName(text).size();
    if (const int most = MaxNameBytes(locale); bytes > most)
        return QString::fromUtf8(kLongNameText).arg(most).arg(bytes);
    return std::nullopt;
}

StepCheck ValidateFileName(const QString& text, const std::filesystem::path& dataFolder, const QLocale& locale)
{
    // The character tests come before the path is built below, so a "/" in the name cannot lead
    // the lookup out of dataFolder.
    if (text.isEmpty() || holdsForbidden(text) || text.contains(QChar(0)) || text.contains(u'\r')
        || text.contains(u'\n'))
        return refuse(kNameText);
    if (text.startsWith(u'.'))
        return refuse(kHiddenNameText);
    if (const std::optional<QString> why = NameRefusal(text, locale))
        return { false, *why };
    std::error_code ec;
    const auto file = setfile::SetFileIn(dataFolder, QFile::encodeName(text));
    // symlink_status does not follow links, so a dangling link under that name also counts as
    // taken.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        return refuse(kNameText);
    return {};
}

QChar ZipNameKeyPress(QChar typed)
{
    return typed == u' ' ? QChar(u'_') : typed;
}

QString ZipNameLostFocus(const QString& text)
{
    QString name = text.trimmed();
    // ".zip" is looked for anywhere, not just at the end: " data " becomes "data.zip", but
    // "a.ZIP.old" stays as it is.
    if (!name.isEmpty() && !name.contains(QLatin1String(".zip"), Qt::CaseInsensitive))
        name += QLatin1String(".zip");
    return name;
}

bool ZipNameAcceptable(const QString& text)
{
    return !holdsForbidden(text) && text != QLatin1String(".") && text != QLatin1String("..");
}

QString DefaultZipName(const QString& itemName)
{
    QString name = itemName;
    name.replace(u' ', u'_');
    return name + QLatin1String(".zip");
}

PasswordMatch ValidatePassword(const QString& password, const QString& confirmation)
{
    if (password.isEmpty() && confirmation.isEmpty())
        return PasswordMatch::BothEmpty;
    return password == confirmation ? PasswordMatch::Equal : PasswordMatch::Different;
}

QString DefaultSetName(const std::filesystem::path& dataFolder)
{
    static const std::string kPrefix = "New Item";
    static const std::string kSuffix = ".sbd"; // in any letter case, as the store takes it
    constexpr double kLargest = 2147483646.0;  // leaves room for the one added

    double n = 0;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; the loop then ends
    // and the names seen so far decide.
    for (std::filesystem::directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test must come first: it keeps the unsigned subtraction for the middle part
        // below from wrapping around.
        if (name.size() < kPrefix.size() + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0
            || !setfile::IsSetFileName(QByteArray::fromStdString(name)))
            continue;
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        if (name == kPrefix + kSuffix && n < 1) {
            n = 1;
            continue;
        }
        const QString middle = QString::fromStdString(
            name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
        bool isNumber = false;
        const double value = middle.trimmed().toDouble(&isNumber);
        if (!isNumber || middle.trimmed().isEmpty() || !std::isfinite(value) || value > kLargest)
            continue;
        // With "New Item 3.sbd" and "New Item 7.sbd" present, n ends at 7 in either order and the
        // proposal is "New Item 8". Gaps are not filled.
        if (value > n)
            n = std::nearbyint(value);
    }
    if (n > 0)
        return QStringLiteral("New Item %1").arg(qint64(n) + 1);
    return QStringLiteral("New Item");
}

QString SummaryText(const BackupSetRecord& set)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = QStringLiteral("Properties of the new item:") + crlf;
    text += QStringLiteral("  Item Name:   ") + QString::fromUtf8(set.ItemName) + crlf;
    text += QStringLiteral("  Item Type:   ")
        + (set.ItemType == 0 ? QStringLiteral("Backup") : QStringLiteral("Restore")) + crlf;

    QString locations;
    // Destinations count from 1, and the second bound keeps Dest within its records even when
    // DestCount is larger.
    for (int i = 1; i <= set.DestCount && i <= BackupSetRecord::kMaxDestinations; ++i) {
        const DestinationRecord& d = set.Dest(i);
        switch (d.Type) {
        case 1: locations += QStringLiteral("Local/LAN (") + pathText(d.LocalFolder) + u')'; break;
        case 2: locations += QStringLiteral("FTP (") + QString::fromUtf8(d.FTPHost) + u')'; break;
        case 3: locations += QStringLiteral("Email (") + QString::fromUtf8(d.EmailID) + u')'; break;
        // This continues the for loop, so a destination of another type adds neither text nor an
        // empty line.
        default: continue;
        }
        // The 15 blanks match the width of "  Location:    ", lining up further destinations under
        // the first. The blanks left after the last one are cut off below.
        locations += crlf + QString(15, u' ');
    }
    while (locations.endsWith(u' '))
        locations.chop(1);
    text += QStringLiteral("  Location:    ") + locations;
    // True only when no destination was listed; otherwise the text already ends with its line
    // break.
    if (!locations.endsWith(crlf))
        text += crlf;

    text += QStringLiteral("  Backup Type: ")
        + (set.BackupType == 0 ? QStringLiteral("Full backup") : QStringLiteral("Incremental backup")) + crlf;
    static const char* const kCompression[] = { "None", "Single ZIP Archive", "Many ZIP Archives" };
    // A compression value outside 0 to 2 leaves the entry blank instead of reading past the table.
    text += QStringLiteral("  Compression: ")
        + (set.Compression >= 0 && set.Compression <= 2 ? QString::fromLatin1(kCompression[set.Compression])
                                                        : QString())
        + crlf;
    if (set.ProtectData != 0)
        text += QStringLiteral("  Encryption:  Blowfish") + crlf;
    return text;
}

} // namespace pagerules
