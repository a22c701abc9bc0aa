/*
 * Turns the dialogs' fields into list rows and rows back into fields or set records. Values pass a
 * Check function first, then FolderRow, FtpRow or EmailRow builds the row; later the FromTag
 * functions refill a dialog, and ToDestination fills a record by the row's kind word. The order of
 * the joined fields is the contract between these functions, so a change to one must be made in
 * all.
 */
#include "destinations.h"

#include "core/modSettings.h"
#include "core/portnumber.h"
#include "core/targetfolders.h"
#include "platform/formats.h"

#include <QFile>

namespace destinations {

namespace {

// A Tag with fewer fields than expected reads as if the rest were empty, instead of indexing past
// the list.
QByteArray field(const QByteArrayList& fields, int n)
{
    return n < fields.size() ? fields.at(n) : QByteArray();
}

// Used in both directions: FtpRow scrambles with it, while FtpFromTag and ToDestination use it to
// get the plain password back, so a second pass must undo the first.
QByteArray scrambled(QByteArray text)
{
    return modSettings::ScramblePassword(text);
}

// The refusal of a value that would shift the Tag's fields or break the set file's line.
std::optional<QString> refuseJoiners(const QByteArray& value, const char* what)
{
    if (value.contains(kSeparator) || value.contains('\r') || value.contains('\n'))
        return QStringLiteral("The %1 can not contain \"~!~\" or a line break.").arg(QLatin1String(what));
    return std::nullopt;
}

} // namespace

// The comparison is exact and case-sensitive: "FTP" gives 2, "ftp" gives 0.
int16_t GetDestinationType(const QString& text)
{
    if (text == QLatin1String(kFolderWord))
        return 1;
    if (text == QLatin1String(kFtpWord))
        return 2;
    if (text == QLatin1String(kEmailWord))
        return 3;
    return 0;
}

QByteArrayList TagFields(const QByteArray& tag)
{
    QByteArrayList fields;
    qsizetype from = 0;
    // The step of 3 is the length of "~!~". For "a~!~b" the separator is at 1, "a" is taken, and
    // from becomes 4, where "b" starts.
    for (qsizetype at; (at = tag.indexOf(kSeparator, from)) >= 0; from = at + 3)
        fields << tag.mid(from, at - from);
    // The rest is added even when empty, so "a~!~" gives two fields and an empty Tag gives one
    // empty field.
    fields << tag.mid(from);
    return fields;
}

Row FolderRow(const QByteArray& folder)
{
    // The details are decoded for display; the Tag keeps the folder's bytes.
    return { QString::fromLatin1(kFolderWord), QFile::decodeName(folder), folder };
}

Row FtpRow(const FtpFields& f)
{
    // Empty fields keep their place: host h, port 21, user u, scrambled password S, no folder and
    // passive join to "h~!~21~!~u~!~S~!~~!~1".
    const QByteArrayList fields { f.host, f.port, f.user, scrambled(f.password), f.folder, f.passive ? "1" : "0" };
    return { QString::fromLatin1(kFtpWord), QString::fromUtf8(f.host), fields.join(kSeparator) };
}

Row EmailRow(const EmailFields& f)
{
    const QByteArrayList fields { f.address, f.subject, f.body };
    return { QString::fromLatin1(kEmailWord), QString::fromUtf8(f.address), fields.join(kSeparator) };
}

QByteArray FolderFromTag(const QByteArray& tag)
{
    return field(TagFields(tag), 0);
}

FtpFields FtpFromTag(const QByteArray& tag)
{
    const QByteArrayList f = TagFields(tag);
    return { field(f, 0), field(f, 1), field(f, 2), scrambled(field(f, 3)), field(f, 4), field(f, 5) == "1" };
}

EmailFields EmailFromTag(const QByteArray& tag)
{
    const QByteArrayList f = TagFields(tag);
    return { field(f, 0), field(f, 1), field(f, 2) };
}

DestinationRecord ToDestination(const Row& row)
{
    DestinationRecord d;
    switch (GetDestinationType(row.text)) {
    case 1:
        d.Type = 1;
        d.LocalFolder = row.tag;
        break;
    case 2: {
        const QByteArrayList f = TagFields(row.tag);
        d.Type = 2;
        d.FTPHost = field(f, 0);
        d.FTPPort = field(f, 1);
        d.FTPUser = field(f, 2);
        d.FTPPass = scrambled(field(f, 3));
        d.FTPFolder = field(f, 4);
        // A missing or unreadable flag counts as not passive.
        d.FTPPassive = Formats::parseBoolean(field(f, 5)).value_or(false);
        break;
    }
    case 3: {
        const EmailFields e = EmailFromTag(row.tag);
        d.Type = 3;
        d.EmailID = e.address;
        d.Subject = e.subject;
        d.Body = e.body;
        break;
    }
    default: break;
    }
    return d;
}

std::optional<QString> FolderRefusal(const QByteArray& folder, const QByteArrayList& sources,
    const std::optional<targetfolders::CopiesLayout>& layout)
{
    // One archive takes no source's path: judged so, only the rules every layout shares remain.
    return targetfolders::JudgeBackupFolder(folder, sources, layout.value_or(targetfolders::CopiesLayout { {}, false }))
        .refusal;
}

std::optional<QString> CheckFolder(const QByteArray& folder, const QByteArrayList& sources)
{
    // Trimming serves this test alone; the later checks get the folder as typed.
    if (folder.trimmed().isEmpty())
        return QString::fromLatin1(kNoFolderText);
    if (auto refusal = refuseJoiners(folder, "folder"))
        return refusal;
    return FolderRefusal(folder, sources);
}

std::optional<QString> CheckFtp(const FtpFields& f)
{
    if (f.host.isEmpty() || f.port.isEmpty())
        return QString::fromLatin1(kFtpFieldsText);
    if (!PortNumber(f.port))
        return QString::fromLatin1(kFtpPortText);
    // The port is absent because PortNumber has already judged it. User name, password and folder
    // may be empty.
    for (const auto& [value, what] : { std::pair { &f.host, "host" }, { &f.user, "user name" },
             { &f.password, "password" }, { &f.folder, "folder" } }) {
        if (auto refusal = refuseJoiners(*value, what))
            return refusal;
    }
    return std::nullopt;
}

std::optional<QString> CheckEmail(const EmailFields& f)
{
    if (f.address.trimmed().isEmpty())
        return QString::fromLatin1(kEmailFieldsText);
    for (const auto& [value, what] :
        { std::pair { &f.address, "address" }, { &f.subject, "subject" }, { &f.body, "body" } }) {
        if (auto refusal = refuseJoiners(*value, what))
            return refusal;
    }
    return std::nullopt;
}

} // namespace destinations
