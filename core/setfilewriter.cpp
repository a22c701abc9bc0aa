/*
 * Produces set-file text in two ways: SectionWriter appends whole sections to a growing buffer,
 * and WriteSettings edits an existing text so that lines it does not own stay as they are.
 * WriteSettings takes its option keys from the OptionKeys table and its destination blocks from a
 * SectionWriter. Values pass CheckValue on both ways before they are stored. Each edit shifts what
 * follows it, so sections are looked up again before the next edit, and a refusal throws before
 * any text is returned.
 */
#include "setfilewriter.h"

#include "errornumbers.h"
#include "modErrHandler.h"
#include "modSettings.h"
#include "setfile.h"

#include <QSet>

namespace setfile {

namespace {

const QByteArray kCrLf = "\r\n";

// Keys whose values also become fields of version lines, where "|" separates fields.
bool isVersionFieldKey(const QByteArray& key)
{
    // FTPPass is not listed, because destination() tests the plain password for the same
    // separators before it is scrambled.
    static const QSet<QByteArray> keys { "ZIPName", "BFPassword", "LocalFolder", "FTPHost", "FTPPort", "FTPUser",
        "FTPFolder" };
    return keys.contains(key);
}

QByteArray passiveText(bool passive, PassiveForm form)
{
    if (form == PassiveForm::TrueFalse)
        return passive ? "True" : "False";
    return passive ? "1" : "0";
}

} // namespace

void CheckValue(const QByteArray& key, const QByteArray& value)
{
    const QString what = QStringLiteral("The value of %1").arg(QString::fromUtf8(key));
    const bool showValue = !key.contains("Pass"); // BFPassword, FTPPass: never shown
    RefuseLineBreaks(value, what, showValue);
    if (isVersionFieldKey(key))
        RefuseInVersionField(value, what, showValue);
}

void SectionWriter::line(const QByteArray& text)
{
    m_text += text + kCrLf;
}

void SectionWriter::key(const QByteArray& name, const QByteArray& value)
{
    // The check comes before the append, so a refused value adds nothing to the buffer.
    CheckValue(name, value);
    line(name + '=' + value);
}

void SectionWriter::key(const QByteArray& name, int value)
{
    line(name + '=' + QByteArray::number(value));
}

void SectionWriter::flagKey(const QByteArray& name, bool value)
{
    // True is stored as -1, which setconvert::Flag reads back as true because it is not 0.
    line(name + '=' + (value ? "-1" : "0"));
}

void SectionWriter::open(const QByteArray& section)
{
    // The empty line goes between sections only. A fresh writer's block therefore starts directly
    // with its tag, which WriteSettings relies on when it swaps a block in place.
    if (!m_text.isEmpty())
        line(QByteArray());
    line('<' + section + '>');
}

void SectionWriter::close(const QByteArray& section)
{
    line("</" + section + '>');
}

void SectionWriter::destination(int n, const DestinationRecord& d, PassiveForm passive)
{
    const QByteArray tag = "DEST" + QByteArray::number(n);
    open(tag);
    switch (d.Type) {
    case 1:
        line("Type=1");
        key("LocalFolder", d.LocalFolder);
        break;
    case 2: {
        line("Type=2");
        key("FTPHost", d.FTPHost);
        key("FTPPort", d.FTPPort);
        key("FTPUser", d.FTPUser);
        // This has to look at the plain text before the scrambling below. The check inside key()
        // covers line breaks but not TAB or "|" for this key, and would name the key instead of
        // the destination.
        RefuseUnstorablePassword(d.FTPPass, QStringLiteral("The FTP password of destination %1").arg(n));
        // ScramblePassword shifts its argument in place, so it works on a copy and the record
        // keeps the plain password.
        QByteArray scrambled = d.FTPPass;
        key("FTPPass", modSettings::ScramblePassword(scrambled));
        key("FTPFolder", d.FTPFolder);
        key("FTPPassive", passiveText(d.FTPPassive, passive));
        break;
    }
    case 3:
        line("Type=3");
        key("EmailID", d.EmailID);
        key("Subject", d.Subject);
        key("Body", d.Body);
        break;
    // An empty slot still gets its two tags, without a Type line, so the destinations after it
    // keep their numbers.
    default: break;
    }
    close(tag);
}

namespace {

QByteArray number(int value)
{
    return QByteArray::number(value);
}

QByteArray flag(bool value)
{
    return value ? "-1" : "0";
}

[[noreturn]] void refuseText(const QString& why)
{
    Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("frmSettings.Apply"), why);
}

// Where the lines of a section start (its opening tag) and where they end (after the line
// end of its closing tag), for a section that is found.
std::pair<qsizetype, qsizetype> sectionLines(const QByteArray& text, const QByteArray& section)
{
    const Span span = FindSection(text, section.constData());
    // The 3 stands for the "</" and ">" around the name. If "<DEST1>\r\nType=1\r\n</DEST1>\r\n"
    // starts at 0, the span is 7 to 17, stop is 17 + 5 + 3 = 25, and the CR LF makes it 27.
    qsizetype stop = span.end + section.size() + 3; // after "</name>"
    if (text.mid(stop, 2) == kCrLf)
        stop += 2;
    else if (stop < text.size() && (text.at(stop) == '\r' || text.at(stop) == '\n'))
        ++stop;
    // Steps back over "<", the name and ">": 7 - 5 - 2 = 0 in the same example. For a section that
    // is not found these sums mean nothing, so callers test that first.
    return { span.begin - section.size() - 2, stop };
}

// True when a tag line starting with prefix ("<VERSIONS>", "<DEST") stands before pos.
bool tagLineBefore(const QByteArray& text, const QByteArray& prefix, qsizetype pos)
{
    for (qsizetype at = text.indexOf(prefix); at >= 0 && at < pos; at = text.indexOf(prefix, at + 1)) {
        const qsizetype eol = LineEnd(text, at);
        const bool startsLine = at == 0 || text.at(at - 1) == '\n' || text.at(at - 1) == '\r';
        // The line has to end in ">" as well, so a prefix without one, such as "<DEST", matches a
        // tag with any number but not a line that merely begins that way.
        if (startsLine && text.at((eol < 0 ? text.size() : eol) - 1) == '>')
            return true;
    }
    return false;
}

void requireWhole(const QByteArray& text, const QByteArray& section)
{
    // FindSection alone would accept a DEST1 body that has swallowed the opening tag of DEST2;
    // replacing that body would delete the other section's tag with it.
    if (!SectionStandsAlone(text, section.constData()))
        refuseText(QStringLiteral("The %1 section of the set file is damaged (it runs into another section); the "
                                  "file was left as it was.")
                       .arg(QString::fromLatin1(section)));
}

QByteArray destinationBlock(int n, const DestinationRecord& d)
{
    SectionWriter block;
    block.destination(n, d, PassiveForm::OneZero);
    return block.text();
}

} // namespace

const std::vector<OptionKey>& OptionKeys()
{
    using S = const BackupSetRecord&;
    // Built on the first call and then shared. The entries hold functions, not values, so one
    // table serves any record; each function reads the record it is handed.
    static const std::vector<OptionKey> keys {
        { "GENERAL", "AppVersion", true, false, [](S) { return QByteArray(TARVEX_VERSION_TEXT); } },
        { "GENERAL", "ItemName", true, false, [](S s) { return s.ItemName; } },
        { "GENERAL", "ItemType", true, false, [](S s) { return number(s.ItemType); } },
        { "GENERAL", "Exclude", true, true, [](S s) { return s.Exclude; } },
        { "GENERAL", "Include", true, true, [](S s) { return s.Include; } },
        { "GENERAL", "ExcludeFolders", true, true, [](S s) { return flag(s.ExcludeFolders); } },
        { "GENERAL", "Destination", true, false, [](S s) { return number(s.Destination); } },
        { "GENERAL", "LastFolder", true, false, [](S s) { return s.LastFolder; } },
        { "GENERAL", "BackupType", true, true, [](S s) { return number(s.BackupType); } },
        { "GENERAL", "UseTimeStamp", true, true, [](S s) { return flag(s.UseTimeStamp); } },
        { "GENERAL", "Compression", true, true, [](S s) { return number(s.Compression); } },
        { "GENERAL", "ProtectData", true, true, [](S s) { return number(s.ProtectData); } },
        { "GENERAL", "BFPassword", true, true, [](S s) { return s.BFPassword; } },
        { "GENERAL", "ZIPName", true, true, [](S s) { return s.ZIPName; } },
        { "GENERAL", "Quality", true, true, [](S s) { return s.Quality; } },
        { "GENERAL", "Incremental", true, true,
            [](S s) { return s.Incremental ? QByteArray("True") : QByteArray("False"); } },
        { "GENERAL", "Scheduler", true, true, [](S s) { return flag(s.Scheduler); } },
        { "GENERAL", "DestCount", true, true, [](S s) { return number(s.DestCount); } },
        { "GENERAL", "RotationType", true, true, [](S s) { return number(s.RotationType); } },
        { "TIMESTAMP", "Accurancy", true, true, [](S s) { return number(s.Accurancy); } },
        { "TIMESTAMP", "TimeStampFormat", true, true, [](S s) { return s.TimeStampFormat; } },
        { "TIMESTAMP", "FormatIndex", true, true, [](S s) { return number(s.FormatIndex); } },
        { "TIMESTAMP", "DeleteBackups", true, true, [](S s) { return number(s.DeleteBackups); } },
        { "TIMESTAMP", "KeepVersions", true, true, [](S s) { return number(s.KeepVersions); } },
        // The period rule's quantity and unit are offered to the file, which never holds them.
        { "TIMESTAMP", "KeepQuantity", false, true, [](S s) { return number(s.KeepQuantity); } },
        { "TIMESTAMP", "KeepPeriodAccurancy", false, true, [](S s) { return number(s.KeepPeriodAccurancy); } },
        { "SCHEDULER", "StartDate", true, true, [](S s) { return s.StartDate; } },
        { "SCHEDULER", "StartTime", true, true, [](S s) { return s.StartTime; } },
        { "SCHEDULER", "Repeat", true, true, [](S s) { return flag(s.Repeat); } },
        { "SCHEDULER", "SAccurancy", true, true, [](S s) { return number(s.SAccurancy); } },
        { "SCHEDULER", "Period", true, true, [](S s) { return s.Period; } },
        { "SCHEDULER", "RunOnStart", true, true, [](S s) { return flag(s.RunOnStart); } },
        { "SCHEDULER", "RunOnEnd", true, true, [](S s) { return flag(s.RunOnEnd); } },
    };
    return keys;
}

// Checks the structure first, then edits in a fixed order: option keys, sources, destinations. It
// works on its own copy, so after a refusal the caller still has the old text unchanged.
QByteArray WriteSettings(const QByteArray& fileText, const BackupSetRecord& set, const QByteArrayList& sources,
    const QHash<QByteArray, QByteArray>& asShown)
{
    QByteArray text = fileText;
    const Span files = FindSection(text, "FILES");
    if (!files.found() || !SectionStandsAlone(text, "FILES"))
        refuseText(QStringLiteral("The set file has no intact FILES section; it was left as it was."));
    // "<DEST" is left without its number and ">" so that one test covers all destination sections.
    if (tagLineBefore(text, "<VERSIONS>", files.begin) || tagLineBefore(text, "<DEST", files.begin))
        refuseText(QStringLiteral(
            "The set file holds versions or destinations before its FILES section; it was left as it was."));
    // The plain contains() is deliberately broad: an opening tag whose closing tag is lost counts
    // as damage, not as a text without versions.
    if (text.contains("<VERSIONS>")
        && (!FindSection(text, "VERSIONS").found() || !SectionStandsAlone(text, "VERSIONS")))
        refuseText(QStringLiteral("The VERSIONS section of the set file is damaged; the file was left as it was."));
    // With this range ensured, Dest(n) below cannot throw. A count of 0 passes and removes all
    // destinations.
    if (set.DestCount < 0 || set.DestCount > BackupSetRecord::kMaxDestinations)
        refuseText(QStringLiteral("A backup set can have at most 30 destinations."));

    // The option keys, each in its own section.
    for (const OptionKey& key : OptionKeys()) {
        if (!key.bySettings)
            continue;
        const auto shown = asShown.constFind(key.name);
        // A text in asShown takes precedence over the record's value, and the check below applies
        // to both.
        const QByteArray value = shown != asShown.cend() ? *shown : key.value(set);
        // Checked before the lookup, so an unstorable value is refused even when the text lacks
        // its section or key.
        CheckValue(key.name, value);
        const Span span = FindSection(text, key.section);
        if (!span.found())
            continue;
        requireWhole(text, key.section);
        const qsizetype at = FindKeyLine(text, key.name, span.begin, span.end);
        if (at < 0)
            continue; // a key the text lacks stays missing
        const qsizetype eol = LineEnd(text, at);
        // Only the part before the line end is replaced, so the line end stays as it was. Changing
        // "KeepVersions=5" to 12 makes the text one byte longer, which is why the span is found
        // anew for each key. The line still starts with its key name, so a value like "<FILES>"
        // cannot become a tag line.
        text.replace(at, (eol < 0 ? text.size() : eol) - at, QByteArray(key.name) + '=' + value);
    }

    // The sources, each keeping the last run's fields of its stored line.
    QHash<QByteArray, QByteArray> stored;
    // The span taken at the top may be out of date after the key edits.
    const Span oldFiles = FindSection(text, "FILES");
    for (QByteArray line : text.mid(oldFiles.begin, oldFiles.end - oldFiles.begin).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray path = FilesLinePath(line);
        // When a path is listed twice its first line counts, as in ReplaceFilesLines.
        if (!path.isEmpty() && !stored.contains(path))
            stored.insert(path, line);
    }
    // The span begins right behind the opening tag, so the new body has to supply that tag's line
    // end. Without sources the body is just this CR LF, and the closing tag still stands on its
    // own line.
    QByteArray body = kCrLf;
    for (const QByteArray& source : sources) {
        RefuseInFilesPath(source);
        // A known source gets its full stored line back; a new one becomes a line with the path
        // alone. The order follows sources, and stored lines whose path is not in it are dropped.
        body += stored.value(source, source) + kCrLf;
    }
    text.replace(oldFiles.begin, oldFiles.end - oldFiles.begin, body);

    // The destinations: written in place, added after the last, removed beyond DestCount.
    qsizetype after = -1; // where the last destination's lines end
    // Runs to the maximum, not to DestCount, so that leftover sections with higher numbers are met
    // and removed.
    for (int n = 1; n <= BackupSetRecord::kMaxDestinations; ++n) {
        const QByteArray section = "DEST" + QByteArray::number(n);
        const bool present = FindSection(text, section.constData()).found();
        if (present)
            requireWhole(text, section);
        if (n > set.DestCount) {
            if (!present)
                continue;
            auto [start, stop] = sectionLines(text, section);
            // Two CR LF in a row before the tag mean an empty line. It goes with the section, or
            // each removal would leave one more gap in the text.
            if (text.mid(start - 2, 2) == kCrLf && text.mid(start - 4, 2) == kCrLf)
                start -= 2; // the empty line before it
            // Removals start only once n has passed DestCount, when all blocks are written, so
            // they cannot spoil a later use of after.
            text.remove(start, stop - start);
            continue;
        }
        // The block ends with its own CR LF, which matches the range from sectionLines that it
        // replaces.
        const QByteArray block = destinationBlock(n, set.Dest(n));
        if (present) {
            const auto [start, stop] = sectionLines(text, section);
            text.replace(start, stop - start, block);
            after = start + block.size();
            continue;
        }
        if (after < 0) { // after the last section the text holds, before the empty lines that end it
            after = text.size();
            // Steps back while two CR LF stand before after, and so keeps the one that ends the
            // last line: "x\r\n\r\n\r\n" gives 3, right behind "x\r\n".
            while (after >= 2 && text.mid(after - 2, 2) == kCrLf && text.mid(after - 4, 2) == kCrLf)
                after -= 2;
        }
        // The leading CR LF makes the empty line between sections, which the block of a fresh
        // writer lacks.
        text.insert(after, kCrLf + block);
        // Moves past the empty line and the block, so the next missing destination lands behind
        // this one and the numbers stay in order.
        after += kCrLf.size() + block.size();
    }
    return text;
}

} // namespace setfile
