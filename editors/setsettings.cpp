#include "setsettings.h"

#include "core/errornumbers.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/setfilewriter.h"
#include "engine/runtexts.h"

#include <QHash>
#include <algorithm>

namespace setsettings {

namespace {

const QByteArray kCrLf = "\r\n";
const QString kSource = QStringLiteral("frmSettings.Apply");

void refuseOutside(const char* key, int value, int low, int high)
{
    if (value >= low && value <= high)
        return;
    Raise(errornumbers::kInvalidPropertyValue, QStringLiteral("frmSettings.Form_Activate"),
        QStringLiteral("The stored value %1=%2 is outside what this dialog can show (%3 to %4).")
            .arg(QString::fromLatin1(key))
            .arg(value)
            .arg(low)
            .arg(high));
}

[[noreturn]] void refuseText(const QString& why)
{
    Raise(errornumbers::kInvalidProcedureCall, kSource, why);
}

// The lines of a section body (which starts with its tag line's CR LF), without empty ones.
QByteArrayList bodyLines(const QByteArray& text, const setfile::Span& span)
{
    QByteArrayList lines;
    if (!span.found())
        return lines;
    for (const QByteArray& line : text.mid(span.begin, span.end - span.begin).split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines;
}

// True when a line of text is a section tag beginning with prefix ("<VERSIONS>", "<DEST").
bool holdsTagLine(const QByteArray& text, const QByteArray& prefix)
{
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        if (trimmed.startsWith(prefix) && trimmed.endsWith('>'))
            return true;
    }
    return false;
}

QByteArray flag(bool on)
{
    return on ? QByteArray("-1") : QByteArray("0");
}

} // namespace

Pages PagesOf(const BackupSetRecord& set, const QByteArray& setText, const QByteArrayList& files, const QDateTime& now)
{
    refuseOutside("RotationType", set.RotationType, 1, 2);
    refuseOutside("BackupType", set.BackupType, 0, 1);
    refuseOutside("Compression", set.Compression, 0, 2);
    refuseOutside("ProtectData", set.ProtectData, 0, 1);

    Pages pages;
    for (const QByteArray& entry : files) {
        if (!entry.isEmpty())
            pages.sources.push_back({ setfile::FilesLinePath(entry), true });
    }
    pages.exclude = set.Exclude;
    pages.include = set.Include;
    pages.excludeFolders = set.ExcludeFolders;
    for (int i = 1; i <= set.DestCount && i <= BackupSetRecord::kMaxDestinations; ++i) {
        const DestinationRecord& d = set.Dest(i);
        switch (d.Type) {
        case 1: pages.rows << destinations::FolderRow(d.LocalFolder); break;
        case 2: {
            // The loader unscrambles the stored password; one stored plain (older files)
            // comes out scrambled and is turned back.
            QByteArray password = d.FTPPass;
            if (!password.isEmpty() && runtexts::LooksScrambled(password))
                modSettings::ScramblePassword(password);
            destinations::Row row = destinations::FtpRow(
                { d.FTPHost, d.FTPPort, d.FTPUser, password, d.FTPFolder, d.FTPPassive });
            pages.rows << row;
            break;
        }
        case 3: pages.rows << destinations::EmailRow({ d.EmailID, d.Subject, d.Body }); break;
        default: break;
        }
    }
    pages.rotation = set.RotationType - 1;
    // The loader never sets Incremental, so the full backup ends selected whatever is stored.
    pages.backupType = set.Incremental ? 1 : 0;
    pages.timestamps = set.UseTimeStamp;
    // The loader reads the TIMESTAMP section only for a set that uses timestamps; the labels
    // take the section's own texts, so that switching timestamps off loses no settings.
    const QByteArray stamps = setfile::SectionText(setText, "TIMESTAMP");
    const auto label = [&](const char* key, const QByteArray& loaded) {
        const bool stored = setfile::FindKeyLine(stamps, key, 0, stamps.size()) >= 0;
        return QString::fromUtf8(stored ? modGeneral::ExtractItem(stamps, key) : loaded);
    };
    pages.labels.accurancy = label("Accurancy", QByteArray::number(set.Accurancy));
    pages.labels.format = label("TimeStampFormat", set.TimeStampFormat);
    pages.labels.formatIndex = label("FormatIndex", QByteArray::number(set.FormatIndex));
    pages.labels.deleteMode = label("DeleteBackups", QByteArray::number(set.DeleteBackups));
    pages.labels.keepVersions = label("KeepVersions", QByteArray::number(set.KeepVersions));
    bool isNumber = false;
    if (pages.labels.keepVersions.toInt(&isNumber) < timestamps::kMinVersions && isNumber)
        pages.labels.keepVersions = QString::number(timestamps::kMinVersions);
    // Set files hold no period; the record's start values show.
    pages.labels.period = QString::number(set.KeepQuantity);
    pages.labels.periodUnit = QString::number(set.KeepPeriodAccurancy);
    pages.compression = set.Compression;
    pages.protection = set.ProtectData;
    pages.password = set.BFPassword;
    pages.zipName = set.ZIPName;
    BackupSetRecord scheduleCopy = set;
    pages.schedule = schedule::DecodeSettings(scheduleCopy, now);
    return pages;
}

std::vector<std::pair<QByteArray, QByteArray>> KeyValues(const Pages& pages)
{
    const auto number = [](int value) { return QByteArray::number(value); };
    std::vector<std::pair<QByteArray, QByteArray>> keys {
        { "Exclude", pages.exclude },
        { "Include", pages.include },
        { "ExcludeFolders", flag(pages.excludeFolders) },
        { "DestCount", number(int(pages.rows.size())) },
        { "BackupType", number(pages.backupType) },
        { "Compression", number(pages.compression) },
        { "RotationType", number(pages.rotation + 1) },
        { "UseTimeStamp", flag(pages.timestamps) },
        { "Accurancy", pages.labels.accurancy.toUtf8() },
        { "TimeStampFormat", pages.labels.format.toUtf8() },
        { "FormatIndex", pages.labels.formatIndex.toUtf8() },
        { "DeleteBackups", pages.labels.deleteMode.toUtf8() },
        { "KeepVersions", pages.labels.keepVersions.toUtf8() },
        { "KeepQuantity", pages.labels.period.toUtf8() },
        { "KeepPeriodAccurancy", pages.labels.periodUnit.toUtf8() },
        { "Incremental", pages.backupType == 1 ? QByteArray("True") : QByteArray("False") },
        { "ProtectData", number(pages.protection) },
        // As in the wizard, no password is kept for a set that is not encrypted.
        { "BFPassword", pages.protection != 0 ? pages.password : QByteArray() },
        { "ZIPName", pages.zipName },
        { "Quality", "5" },
    };
    for (auto& key : schedule::EncodeSettings(pages.schedule))
        keys.push_back(std::move(key));
    return keys;
}

QByteArray BuildText(const QByteArray& fileText, const Pages& pages)
{
    const setfile::Span files = setfile::FindSection(fileText, "FILES");
    if (!files.found() || !setfile::SectionStandsAlone(fileText, "FILES"))
        refuseText(QStringLiteral("The set file has no intact FILES section; it was left as it was."));
    QByteArray text = fileText.left(files.begin - qsizetype(qstrlen("<FILES>")));
    if (holdsTagLine(text, "<VERSIONS>") || holdsTagLine(text, "<DEST"))
        refuseText(QStringLiteral(
            "The set file holds versions or destinations before its FILES section; it was left as it was."));
    const bool versionsTagged = holdsTagLine(fileText, "<VERSIONS>");
    const setfile::Span versions = setfile::FindSection(fileText, "VERSIONS");
    if (versionsTagged && (!versions.found() || !setfile::SectionStandsAlone(fileText, "VERSIONS")))
        refuseText(QStringLiteral("The VERSIONS section of the set file is damaged; the file was left as it was."));
    if (pages.rows.size() > destinations::kMaxRows)
        refuseText(QString::fromLatin1(destinations::kTooManyText));

    // The blank line in front of FILES goes; the kept part ends with its last closing tag.
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    for (const auto& [key, value] : KeyValues(pages)) {
        setfile::CheckValue(key, value);
        const bool held = setfile::FindKeyLine(text, key, 0, text.size()) >= 0;
        text = modGeneral::ReplaceValue(text, key, value);
        if (held && modGeneral::ExtractItem(text, key) != value)
            refuseText(QStringLiteral("The value of %1 could not be written.").arg(QString::fromUtf8(key)));
    }

    // Sources, each keeping the last run's fields of its stored line.
    QHash<QByteArray, QByteArray> stored;
    for (const QByteArray& line : bodyLines(fileText, files)) {
        const QByteArray path = setfile::FilesLinePath(line);
        if (!stored.contains(path))
            stored.insert(path, line);
    }
    setfile::SectionWriter writer(text + kCrLf);
    writer.open("FILES");
    for (const SourceNode& node : pages.sources) {
        if (!node.Checked)
            continue;
        setfile::RefuseInFilesPath(node.Text);
        writer.line(stored.value(node.Text, node.Text));
    }
    writer.close("FILES");

    writer.open("VERSIONS");
    for (const QByteArray& line : bodyLines(fileText, versions))
        writer.line(line);
    writer.close("VERSIONS");

    for (int d = 1; d <= pages.rows.size(); ++d)
        writer.destination(d, destinations::ToDestination(pages.rows.at(d - 1)), setfile::PassiveForm::OneZero);
    return writer.text();
}

} // namespace setsettings
