/*
 * Builds the short texts a backup shows: progress lines, stored names, the Status notes for each
 * destination and the lists of files left out. The functions hold no shared state and work only
 * from their arguments. For a Status, reasonShare first fixes how long each failure reason may be,
 * then note spells one destination and FailureText or SuccessText joins the notes. The file lists
 * all pass through ShownName and FirstFew, which keep a name on one line and the list short.
 * Several functions answer with an empty string when there is nothing to tell or refuse.
 */
#include "runtexts.h"

#include "core/masks.h"

#include <QByteArrayList>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace runtexts {

QByteArray IncludeSearchMasks(const QByteArray& include)
{
    // An include list with no masks in it becomes "*.*", so the result is never empty for want of
    // masks.
    const QByteArrayList list = masks::SplitList(include);
    return list.isEmpty() ? QByteArray("*.*") : list.join('|');
}

QString ProgressDots(QString status)
{
    // The longest run is tested first because "..." also contains ".." and ".". Successive calls
    // turn "Copying" into "Copying.", "Copying..", "Copying..." and then "Copying" again. The
    // replacements touch every dot in the text, so the caller's wording should hold none of its
    // own.
    if (status.contains(QLatin1String("...")))
        status.remove(QLatin1String("..."));
    else if (status.contains(QLatin1String("..")))
        status.replace(QLatin1String(".."), QLatin1String("..."));
    else if (status.contains(u'.'))
        status.replace(QLatin1String("."), QLatin1String(".."));
    else
        status += u'.';
    return status;
}

QByteArray DurationText(int64_t msecs)
{
    // A negative duration counts as zero and part seconds are dropped. 3725000 ms is 3725 s, shown
    // as 1:02:05; the hours are not wrapped at 24, so 90000 s shows as 25:00:00.
    const int64_t seconds = std::max<int64_t>(msecs, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QByteArray RelativePath(const QByteArray& sourcePath)
{
    // All leading slashes go, not just one: "//etc/hosts" gives "etc/hosts", and "/" gives an
    // empty path.
    qsizetype start = 0;
    while (start < sourcePath.size() && sourcePath.at(start) == '/')
        ++start;
    return sourcePath.mid(start);
}

QByteArray RemoteFolder(const QByteArray& sourcePath)
{
    const QByteArray relative = RelativePath(sourcePath);
    const qsizetype slash = relative.lastIndexOf('/');
    // "/etc/ssl/a.pem" gives "etc/ssl"; a file directly under the root, such as "/a.txt", has no
    // folder and gives an empty one.
    return slash < 0 ? QByteArray() : relative.left(slash);
}

QByteArray StoredName(const QByteArray& name, int compression, bool encrypted)
{
    // The order of the endings is fixed: "a.txt" with compression 2 and encryption becomes
    // "a.txt.zip.bf".
    return name + (compression == 2 ? ".zip" : "") + (encrypted ? ".bf" : "");
}

QString StoredNameRefusal(const QByteArray& name, int compression, bool encrypted)
{
    // The limit is in bytes, not characters, so accented letters in UTF-8 use it up faster. With a
    // NAME_MAX of 255, both endings add 7 bytes: a name of 248 still fits, one of 249 is refused.
    const QByteArray stored = StoredName(name, compression, encrypted);
    if (stored.size() <= NAME_MAX)
        return {};
    return QStringLiteral("the name is too long once \"%1\" is added: %2 bytes, the file system holds at most %3")
        .arg(QString::fromLatin1(stored.mid(name.size())))
        .arg(stored.size())
        .arg(NAME_MAX);
}

QString UploadProgress(int64_t bytes, int64_t size)
{
    // Without a positive size there is no percentage to work out, and a zero would be divided by
    // below, so the plain byte count is shown.
    if (size <= 0)
        return QStringLiteral("%1 Bytes Uploaded").arg(bytes);
    // 1 of 200 bytes is 0.5 and rounds to 0, while 3 of 200 is 1.5 and rounds to 2. The result is
    // not capped at 100.
    const double percent = std::nearbyint(double(bytes) / (double(size) / 100.0)); // half to even
    return QStringLiteral("%1% Uploaded.").arg(qint64(percent));
}

namespace {

// The most characters each failure reason of one Status may take: no limit while the
// reasons together fit in kReasonsBudget, else an equal share of it.
qsizetype reasonShare(const std::vector<DestinationOutcome>& destinations, const QString& own)
{
    qsizetype total = own.size();
    qsizetype count = own.isEmpty() ? 0 : 1;
    for (const DestinationOutcome& d : destinations) {
        // This must count the same reasons that note prints: those of failed destinations only.
        if (!d.ok && !d.reason.isEmpty()) {
            total += d.reason.size();
            ++count;
        }
    }
    // When everything fits, the total is returned because no single reason can be longer than it,
    // so nothing is cut. A total above the budget means at least one reason was counted, so count
    // is not zero in the division.
    return total <= kReasonsBudget ? total : kReasonsBudget / count;
}

// The reason, or its beginning (the count of its files and where they went) when it is
// longer than share.
QString shortened(const QString& reason, qsizetype share)
{
    // The closing words come on top of share, so a shortened reason is somewhat longer than its
    // share.
    return reason.size() <= share ? reason : reason.left(share) + QStringLiteral("... (the rest in the log)");
}

QString note(const DestinationOutcome& d, qsizetype share)
{
    const char* label = nullptr;
    switch (d.type) {
    case 1: label = "LAN"; break;
    case 2: label = "FTP"; break;
    // A mail that stored everything keeps its established note "Email = Success"; every
    // other outcome is spelt as the failure is.
    case 3: label = d.ok && !d.incomplete ? "Email" : "EMAIL"; break;
    default: return {};
    }
    const QString note = QStringLiteral("(Destination%1 %2 = %3) ")
                             .arg(d.number)
                             .arg(QLatin1String(label),
                                 !d.ok              ? QStringLiteral("FAILURE")
                                     : d.incomplete ? QStringLiteral("INCOMPLETE")
                                                    : QStringLiteral("Success"));
    // Each note ends in a space so that notes can be strung together and FailureText can add its
    // own part directly.
    return d.ok || d.reason.isEmpty() ? note : note + shortened(d.reason, share) + u' ';
}

QString notes(const std::vector<DestinationOutcome>& earlier, qsizetype share)
{
    QString text;
    for (const DestinationOutcome& d : earlier)
        text += note(d, share);
    return text;
}

} // namespace

QString FailureText(const std::vector<DestinationOutcome>& earlier, const DestinationOutcome& current, bool cancelled,
    const QString& reason)
{
    // The current destination's reason arrives as its own argument and shares the budget with the
    // earlier ones; current.ok and current.reason are not read here.
    const qsizetype share = reasonShare(earlier, reason);
    QString own;
    if (current.type >= 1 && current.type <= 3) {
        const QString label = current.type == 1 ? QStringLiteral("LAN")
            : current.type == 2                 ? QStringLiteral("FTP")
                                                : QStringLiteral("EMAIL");
        // A reason outweighs a cancel: with both, the destination reads FAILURE followed by the
        // reason.
        const bool wasCancel = cancelled && reason.isEmpty();
        own = QStringLiteral("(Destination%1 %2 = %3)")
                  .arg(current.number)
                  .arg(label, wasCancel ? QStringLiteral("CANCELLED") : QStringLiteral("FAILURE"));
        if (!reason.isEmpty())
            own += u' ' + shortened(reason, share);
    } else if (!reason.isEmpty()) {
        // With no known destination type the reason stands alone, without a label.
        own = shortened(reason, share);
    } else if (cancelled) {
        own = QStringLiteral("(CANCELLED)");
    }
    return notes(earlier, share) + own;
}

QString SuccessText(const std::vector<DestinationOutcome>& earlier, const DestinationOutcome& current)
{
    std::vector<DestinationOutcome> all = earlier;
    all.push_back(current);
    for (const DestinationOutcome& d : all) {
        // One failed or incomplete destination is enough to turn the whole Status into a failure,
        // and then the successes are listed too: "FAILURE (Destination1 LAN = Success)
        // (Destination2 FTP = INCOMPLETE)".
        if (!d.ok || d.incomplete)
            return QStringLiteral("FAILURE ") + notes(all, reasonShare(all, {})).trimmed();
    }
    return QStringLiteral("Success");
}

QString RefusedValue(const BackupSetRecord& set)
{
    const auto refused = [](const char* key, int value, const char* allowed) {
        return QStringLiteral("The set's %1=%2 cannot be used: it must be %3")
            .arg(QLatin1String(key))
            .arg(value)
            .arg(QLatin1String(allowed));
    };
    if (set.Compression < 0 || set.Compression > 2)
        return refused("Compression", set.Compression, "0, 1 or 2");
    if (set.ProtectData != 0 && set.ProtectData != 1)
        return refused("ProtectData", set.ProtectData, "0 or 1");
    // Accurancy matters only with UseTimeStamp, so an odd value left in a set that does not use it
    // refuses nothing.
    if (set.UseTimeStamp && (set.Accurancy < 0 || set.Accurancy > 3))
        return refused("Accurancy", set.Accurancy, "0, 1, 2 or 3");
    return {};
}

QString ShownName(const QByteArray& path)
{
    // The result is for showing only: bytes that are not valid UTF-8 are replaced in the
    // conversion, so it cannot be used to open the file.
    QString name = QString::fromUtf8(path);
    name.replace(u'\n', QLatin1String("\\n"));
    name.replace(u'\r', QLatin1String("\\r"));
    return name;
}

QString PassedOverText(const clsdirsearch::OtherEntry& entry)
{
    const QString name = u'"' + ShownName(entry.path) + u'"';
    // With type 0 there is no kind of target to name, so the text gives the system's error
    // instead.
    if (entry.link && entry.type == 0)
        return QStringLiteral("Link not followed (%1): %2")
            .arg(QString::fromLocal8Bit(std::strerror(entry.error)), name);
    const QString kind = S_ISSOCK(entry.type) ? QStringLiteral("socket")
        : S_ISFIFO(entry.type)                ? QStringLiteral("named pipe")
                                              : QStringLiteral("device");
    if (entry.link)
        return QStringLiteral("Link to a %1 not followed: %2").arg(kind, name);
    return QStringLiteral("%1%2 not backed up: %3").arg(kind.front().toUpper(), kind.mid(1), name);
}

QString FirstFew(const QStringList& items)
{
    QStringList named;
    qsizetype length = 0;
    for (const QString& item : items) {
        // The first item is named whatever its length, so the text is not left with a bare count.
        // Any later item must fit in what remains of the budget, hence only the first can reach
        // the cut below.
        if (named.size() >= kNamedInStatus || (!named.isEmpty() && length + item.size() > kNamedBudget))
            break;
        if (item.size() > kNamedBudget) { // a very long path: its start and its end
            const qsizetype half = kNamedBudget / 2;
            named << item.left(half) + QStringLiteral("...") + item.right(half);
        } else {
            named << item;
        }
        length += named.last().size();
    }
    QString text = named.join(QStringLiteral("; "));
    // With 7 items and 3 named, this adds " and 4 more (named in the log)".
    if (named.size() < items.size())
        text += QStringLiteral(" and %1 more (named in the log)").arg(items.size() - named.size());
    return text;
}

namespace {

// "N file(s) <what>: " and the first few of names; "" for none.
QString countedFiles(const QStringList& names, const QString& what)
{
    if (names.isEmpty())
        return {};
    // The last two values go in with one arg call, so a "%3" inside a file name is not taken for a
    // marker.
    return QStringLiteral("%1 file(s) %2: %3").arg(names.size()).arg(what, FirstFew(names));
}

// "N file(s) <what>: " and the first few files with their reasons; "" for none.
QString namedFiles(const std::vector<LeftOut>& files, const QString& what)
{
    QStringList names;
    for (const LeftOut& file : files)
        names << QStringLiteral("%1 (%2)").arg(ShownName(file.path), file.reason);
    return countedFiles(names, what);
}

} // namespace

QString Sentences(const QStringList& texts)
{
    QString joined;
    for (const QString& text : texts) {
        if (text.isEmpty())
            continue;
        // A text that already ends its sentence gets only a space after it; "a" and "b" become "a.
        // b", with no stop added at the end.
        if (!joined.isEmpty())
            joined += QLatin1String(
                joined.endsWith(u'.') || joined.endsWith(u'!') || joined.endsWith(u'?') ? " " : ". ");
        joined += text;
    }
    return joined;
}

QString LeftOutText(const std::vector<LeftOut>& leftOut)
{
    std::vector<LeftOut> sources;
    std::vector<LeftOut> files;
    for (const LeftOut& item : leftOut)
        (item.source ? sources : files).push_back(item);
    QStringList texts;
    if (!sources.empty()) {
        QStringList names;
        for (const LeftOut& source : sources)
            names << QStringLiteral("%1 (%2)").arg(ShownName(source.path), source.reason);
        // arg fills the lowest marker still open, so the list of names lands in %1 for one source
        // and in %2 once the count has taken %1.
        texts << (sources.size() == 1 ? QStringLiteral("1 source left out: %1")
                                      : QStringLiteral("%1 sources left out: %2").arg(sources.size()))
                     .arg(FirstFew(names));
    }
    if (!files.empty())
        texts << namedFiles(files, QStringLiteral("left out"));
    return Sentences(texts);
}

QString ChangedText(const std::vector<LeftOut>& changed)
{
    return namedFiles(changed, QStringLiteral("changed while read"));
}

QString GoneText(const std::vector<QByteArray>& gone)
{
    QStringList names;
    for (const QByteArray& path : gone)
        names << ShownName(path);
    return countedFiles(names, QStringLiteral("gone before they were read"));
}

QString NameRefusal(int error, const QByteArray& name)
{
    if (error == EEXIST)
        return kFoldedNameText;
    // What FAT and exFAT refuse in a name: control characters and \ : * ? " < > |.
    const bool refused = std::any_of(name.begin(), name.end(),
        [](char c) { return (c > 0 && c < 0x20) || std::strchr("\\:*?\"<>|", c) != nullptr; });
    // ENOENT and EINVAL have other causes too, such as a missing folder, so the name is blamed
    // only when it holds one of these characters. An empty answer means the name does not explain
    // the error.
    if ((error != ENOENT && error != EINVAL) || !refused)
        return {};
    return QStringLiteral("the disk cannot hold this name: it refuses the characters \\ : * ? \" < > |");
}

} // namespace runtexts
