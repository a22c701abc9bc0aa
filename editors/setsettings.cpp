#include "setsettings.h"

#include "core/errornumbers.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/setfile.h"

#include <limits>

namespace setsettings {

namespace {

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

// The number a timestamp label shows; fallback when it shows none that fits.
template <typename T>
T labelNumber(const QString& label, T fallback)
{
    bool ok = false;
    const qlonglong value = label.trimmed().toLongLong(&ok);
    return ok && value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max() ? T(value) : fallback;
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
            // The loader unscrambled the stored password.
            destinations::Row row = destinations::FtpRow(
                { d.FTPHost, d.FTPPort, d.FTPUser, d.FTPPass, d.FTPFolder, d.FTPPassive });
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
    // Set files hold no period; the record's start values show unless a file holds one.
    pages.labels.period = label("KeepQuantity", QByteArray::number(set.KeepQuantity));
    pages.labels.periodUnit = label("KeepPeriodAccurancy", QByteArray::number(set.KeepPeriodAccurancy));
    pages.compression = set.Compression;
    pages.protection = set.ProtectData;
    pages.password = set.BFPassword;
    pages.zipName = set.ZIPName;
    BackupSetRecord scheduleCopy = set;
    pages.schedule = schedule::DecodeSettings(scheduleCopy, now);
    return pages;
}

BackupSetRecord SetOf(const Pages& pages)
{
    if (pages.rows.size() > destinations::kMaxRows)
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("frmSettings.Apply"),
            QString::fromLatin1(destinations::kTooManyText));
    BackupSetRecord set;
    set.Exclude = pages.exclude;
    set.Include = pages.include;
    set.ExcludeFolders = pages.excludeFolders;
    set.DestCount = int16_t(pages.rows.size());
    for (int d = 1; d <= set.DestCount; ++d)
        set.Dest(d) = destinations::ToDestination(pages.rows.at(d - 1));
    set.RotationType = int16_t(pages.rotation + 1);
    set.BackupType = int16_t(pages.backupType);
    set.Incremental = pages.backupType == 1;
    set.UseTimeStamp = pages.timestamps;
    set.Accurancy = labelNumber(pages.labels.accurancy, set.Accurancy);
    set.TimeStampFormat = pages.labels.format.toUtf8();
    set.FormatIndex = labelNumber(pages.labels.formatIndex, set.FormatIndex);
    set.DeleteBackups = labelNumber(pages.labels.deleteMode, set.DeleteBackups);
    set.KeepVersions = labelNumber(pages.labels.keepVersions, set.KeepVersions);
    set.KeepQuantity = labelNumber(pages.labels.period, set.KeepQuantity);
    set.KeepPeriodAccurancy = labelNumber(pages.labels.periodUnit, set.KeepPeriodAccurancy);
    set.Compression = int16_t(pages.compression);
    set.ProtectData = int16_t(pages.protection);
    // As in the wizard, no password is kept for a set that is not encrypted.
    set.BFPassword = pages.protection != 0 ? pages.password : QByteArray();
    set.ZIPName = pages.zipName;
    set.Quality = "5";
    schedule::EncodeSettings(pages.schedule, set);
    return set;
}

QHash<QByteArray, QByteArray> ShownTexts(const Pages& pages)
{
    const timestamps::LabelTexts& l = pages.labels;
    return { { "Accurancy", l.accurancy.toUtf8() }, { "TimeStampFormat", l.format.toUtf8() },
        { "FormatIndex", l.formatIndex.toUtf8() }, { "DeleteBackups", l.deleteMode.toUtf8() },
        { "KeepVersions", l.keepVersions.toUtf8() }, { "KeepQuantity", l.period.toUtf8() },
        { "KeepPeriodAccurancy", l.periodUnit.toUtf8() } };
}

QByteArrayList SourcesOf(const Pages& pages)
{
    QByteArrayList sources;
    for (const SourceNode& node : pages.sources)
        if (node.Checked)
            sources << node.Text;
    return sources;
}

} // namespace setsettings
