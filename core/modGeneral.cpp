/*
 * Edits the text of a backup set as bytes: it finds sections and key lines through setfile and
 * cuts or splices at the offsets found. ReplaceValue, ReplaceFileValue, DeleteVersion and
 * AddVersion start their result as the input and work inside Guard, so a refusal gives back the
 * text unchanged. SaveProject and WriteProject have no Guard, and their errors reach the caller;
 * both encode the text before an atomic write, and ReadVersions decodes it line by line.
 * AddVersion deletes through DeleteVersion and DeleteVersions, which also blank entries of the
 * shared globalVersions.
 */
#include "modGeneral.h"

#include "globals.h"
#include "modEncrypt.h"
#include "modErrHandler.h"
#include "modSettings.h"
#include "platform/formats.h"
#include "setfile.h"
#include "setfilewriter.h"
#include "versionline.h"
#include "views.h"

namespace modGeneral {

namespace {

const QByteArray kCrLf = "\r\n";

// First line starting with "key=" that is not inside FILES or VERSIONS, whose lines are
// paths and version lines rather than key lines.
qsizetype findKeyLine(const QByteArray& text, const QByteArray& key)
{
    const setfile::Span lists[] = { setfile::FindSection(text, "FILES"), setfile::FindSection(text, "VERSIONS") };
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = setfile::FindKeyLine(text, key, from, text.size());
        if (at < 0)
            return -1;
        bool inList = false;
        for (const setfile::Span& span : lists) {
            if (span.found() && at >= span.begin && at < span.end) {
                // The search resumes behind the section. span.end lies beyond the hit, so from
                // grows with each rejected line and the loop comes to an end.
                from = span.end;
                inList = true;
            }
        }
        if (!inList)
            return at;
    }
}

} // namespace

void SaveProject(const QByteArray& ProjectName, QByteArray& strData)
{
    const std::filesystem::path path = setfile::SetFilePath(ProjectName);
    // Done before the empty test, so a text that is nothing but CR LF is refused too. The one CR
    // LF added after encoding keeps repeated saves from piling up line ends.
    if (strData.endsWith(kCrLf))
        strData.chop(2);
    if (strData.isEmpty())
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modGeneral.SaveProject"),
            QStringLiteral("The text of set \"%1\" is empty; the set file was left as it was")
                .arg(QString::fromUtf8(ProjectName)));
    const QByteArray bytes = modEncrypt::EncodeSetText(strData) + kCrLf;

    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        // The copy is written first: if reading the old file or writing the copy throws, the set
        // file has not been touched.
        setfile::WriteFileAtomic(path.string() + ".bak", setfile::ReadFile(path));
    }
    setfile::WriteFileAtomic(path, bytes);
}

QByteArray ReplaceValue(QByteArray& sText, const QByteArray& sTag, const QByteArray& sValue)
{
    QByteArray result = sText;
    modErrHandler::Guard("modGeneral.ReplaceValue(sText,sTag,sValue)", { sText, sTag, sValue }, [&] {
        // A "=" in the key would make the line read back as another key: "A=B" with value "1"
        // would be written as "A=B=1", which is key A with value "B=1".
        if (sTag.isEmpty() || sTag.contains('=') || sTag.contains('\r') || sTag.contains('\n'))
            Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modGeneral.ReplaceValue"),
                QStringLiteral("\"%1\" is not a key").arg(QString::fromUtf8(sTag)));
        setfile::CheckValue(sTag, sValue);
        const qsizetype at = findKeyLine(sText, sTag);
        if (at >= 0) {
            const qsizetype eol = setfile::LineEnd(sText, at);
            if (eol < 0)
                Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modGeneral.ReplaceValue"),
                    QStringLiteral("The line of key %1 has no end").arg(QString::fromUtf8(sTag)));
            QByteArray changed = sText;
            // Only the bytes before the line end are replaced. For "Ran=0" at offset 40, eol is
            // 45, so five bytes become "Ran=1" and the CR LF after them stays.
            changed.replace(at, eol - at, sTag + '=' + sValue);
            result = changed;
        } else if (sTag == "Duration") {
            const setfile::Span stats = setfile::FindSection(sText, "STATS");
            if (stats.found()) {
                // Checked before the insert, since the end of a section that runs into another one
                // is no reliable place for the new line.
                if (!setfile::SectionStandsAlone(sText, "STATS"))
                    Raise(5, QStringLiteral("modGeneral.ReplaceValue"),
                        QStringLiteral("The STATS section of the set text is damaged (it runs into another section); "
                                       "the duration was not recorded"));
                // Unlike the branch above, this one changes the caller's text as well as the
                // result.
                sText.insert(stats.end, "Duration=" + sValue + kCrLf);
                result = sText;
            }
        }
    });
    return result;
}

QByteArray ReplaceFileValue(const QByteArray& sText, const QByteArray& sFile, double lDate, double lSize)
{
    QByteArray result = sText;
    modErrHandler::Guard("modGeneral.ReplaceFileValue(sText,sFile,lDate,lSize)", { sText, sFile, lDate, lSize }, [&] {
        if (sFile.isEmpty())
            Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modGeneral.ReplaceFileValue"),
                QStringLiteral("The source path is empty"));
        setfile::RefuseInFilesPath(sFile);
        const QByteArray line = sFile + '\t' + Formats::generalNumber(lDate).toLatin1() + '\t'
            + Formats::generalNumber(lSize).toLatin1();
        result = setfile::ReplaceFilesLines(sText, { { sFile, line } });
    });
    return result;
}

QByteArray DeleteVersion(const QByteArray& sText, const QByteArray& sVersionIn)
{
    QByteArray result = sText;
    const QByteArray sVersion = sVersionIn; // the caller may pass the very element blanked below
    modErrHandler::Guard("modGeneral.DeleteVersion(sText,sVersion)", { sText, sVersion }, [&] {
        if (!sVersion.isEmpty())
            result = DeleteVersions(sText, { sVersion });
    });
    return result;
}

QByteArray DeleteVersions(const QByteArray& sText, const QSet<QByteArray>& versions)
{
    QSet<QByteArray> blanked; // the first element equal to each line is blanked, no other
    // Entries are cleared, not removed, so the others keep their positions. This happens before
    // the section is looked up, and so even when the text has no VERSIONS.
    for (QByteArray& element : globalVersions)
        if (!element.isEmpty() && versions.contains(element) && !blanked.contains(element)) {
            blanked.insert(element);
            element.clear();
        }
    const setfile::Span span = setfile::FindSection(sText, "VERSIONS");
    if (!span.found())
        return sText;
    QByteArray out = sText.left(span.begin);
    qsizetype pos = span.begin;
    while (pos < span.end) {
        qsizetype eol = sText.indexOf(kCrLf, pos);
        const qsizetype next = (eol < 0 || eol >= span.end) ? span.end : eol + 2;
        // Kept are empty lines, a last piece without its own CR LF and lines not in the set. The
        // span starts with the CR LF of the tag line, which counts as an empty line here: from CR
        // LF, "A" CR LF, "B" CR LF, deleting "A" leaves CR LF, "B" CR LF.
        if (eol < 0 || eol >= span.end || eol == pos || !versions.contains(sText.mid(pos, eol - pos)))
            out.append(sText.constData() + pos, next - pos);
        pos = next;
    }
    out.append(sText.constData() + span.end, sText.size() - span.end);
    return out;
}

QByteArray AddVersion(QByteArray& sText, const QByteArray& sVersion, const QByteArrayList& arrVersions)
{
    QByteArray result = sText;
    modErrHandler::Guard("modGeneral.AddVersion(sText,sVersion,arrVersions)", { sText, sVersion, ErrArg::array() },
        [&] {
            setfile::RefuseLineBreaks(sVersion, QStringLiteral("The version line"));
            const VersionLine added = VersionLine::Parse(sVersion);
            // Counts the separators: 11 for the twelve fields of an FTP line, 7 for the eight of
            // the other kind. A line cut short or with a "|" inside a field is refused.
            const bool complete = sVersion.count('|') == (added.kind == VersionLine::Kind::Ftp ? 11 : 7);
            if (added.kind == VersionLine::Kind::None || !complete)
                Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modGeneral.AddVersion"),
                    QStringLiteral("\"%1\" is not a complete version line").arg(QString::fromUtf8(sVersion)));
            const setfile::Span section = setfile::FindSection(sText, "VERSIONS");
            // The insert below goes two bytes into the section, which is right only when the tag
            // is followed directly by CR LF.
            if (!section.found() || sText.mid(section.begin, 2) != kCrLf)
                Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modGeneral.AddVersion"),
                    QStringLiteral("The set text has no VERSIONS section with its tag on a line of its own; "
                                   "the version was not recorded"));
            for (const QByteArray& element : arrVersions) {
                // Blanked entries hold no "|" and are passed over.
                if (element.contains('|') && VersionLine::Parse(element).SamePlace(added)) {
                    const QByteArray older = element; // DeleteVersion blanks it in globalVersions
                    sText = DeleteVersion(sText, older);
                    // Besides limiting the deletion to one place, leaving at once means element is
                    // not used after DeleteVersion may have changed the list it belongs to.
                    break;
                }
            }
            // Looked up again because offsets measured before the deletion need not fit the
            // shortened text.
            const setfile::Span versions = setfile::FindSection(sText, "VERSIONS");
            QByteArray out = sText;
            out.insert(versions.begin + 2, sVersion + kCrLf); // after the tag line's CR LF
            result = out;
        });
    return result;
}

QByteArray ExtractItem(const QByteArray& FromText, const QByteArray& Item)
{
    if (FromText.isEmpty() || Item.isEmpty())
        return {};
    // Unlike findKeyLine, this does not step over FILES and VERSIONS, so a path line starting with
    // "Item=" would match in a whole set text.
    const qsizetype at = setfile::FindKeyLine(FromText, Item, 0, FromText.size());
    if (at < 0)
        return {};
    // Skips the key and its "=". For Item "Status" and a line "Status=Never ran" at 0, the value
    // starts at 7 and the line ends at 16, which gives the nine characters "Never ran".
    const qsizetype valueStart = at + Item.size() + 1;
    const qsizetype eol = setfile::LineEnd(FromText, valueStart);
    if (eol < 0)
        return {};
    return FromText.mid(valueStart, eol - valueStart);
}

QByteArray ReadVersions(const QByteArray& path)
{
    // A NUL would end the path early in the system call and could open a different file.
    if (path.isEmpty() || path.contains('\0'))
        return {};
    QByteArray text;
    // Read outside Guard, so that a missing file is not reported as an error.
    try {
        text = setfile::ReadFile(path.toStdString());
    } catch (const VbError&) {
        return {}; // missing or unreadable: the versions window shows no versions
    }
    QByteArray result;
    modErrHandler::Guard("modGeneral.ReadVersions(path)", { path }, [&] {
        QByteArray block;
        bool collecting = false;
        qsizetype pos = 0;
        while (pos < text.size()) {
            // A line ends at its first CR or LF (CR LF counts once), so a lone CR cannot hide
            // a tag inside a version line.
            qsizetype eol = setfile::LineEnd(text, pos);
            if (eol < 0)
                eol = text.size();
            QByteArray line = text.mid(pos, eol - pos);
            // At the end of the text this sets pos one past its size, which ends the loop.
            pos = eol + (text.mid(eol, 2) == kCrLf ? 2 : 1);
            line = modEncrypt::DecodeSetText(line);
            // Only the comparison uses the trimmed upper-case form; the block receives the decoded
            // line as it stands.
            const QByteArray tag = line.trimmed().toUpper();
            if (tag == "</VERSIONS>" && collecting) {
                // block already ends in CR LF, so the second one makes the empty line before the
                // closing tag.
                result = block + "\r\n</VERSIONS>";
                return;
            }
            // Another section's tag before the closing one: the section is not closed, and
            // the lines after it are not version lines (they may hold a scrambled password).
            if (collecting && tag.startsWith('<') && tag.endsWith('>'))
                break;
            // Set before the append below, so the opening tag becomes the first line of the block.
            // A second opening tag does not get here: the test above ends the loop.
            if (tag == "<VERSIONS>")
                collecting = true;
            if (collecting)
                block += line + kCrLf;
        }
        // The closing tag returns from the body, so collecting is still true here only when the
        // section was left open. result is then still empty.
        if (collecting)
            Raise(5, QStringLiteral("modGeneral.ReadVersions"),
                QStringLiteral("The VERSIONS section of %1 has no closing tag; no versions were read")
                    .arg(QString::fromUtf8(path)));
    });
    return result;
}

void WriteProject()
{
    const BackupSetRecord& s = NewSet;
    const std::filesystem::path path = setfile::SetFilePath(s.ItemName);
    // Read once, so that the date and the time in CreationTime belong to the same moment.
    const double now = Formats::now();

    setfile::SectionWriter b;
    b.open("STATS");
    b.key("CreationTime", (Formats::shortDate(now) + u' ' + Formats::longTime(now)).toLatin1());
    b.key("LastRunTime", QByteArray());
    b.key("ItemType", s.ItemType);
    b.key("Ran", "0");
    b.key("ArchiveCount", s.ArchiveCount);
    b.key("Status", "Never ran");
    b.key("CurrentDestination", "1");
    b.close("STATS");

    for (const char* section : { "GENERAL", "TIMESTAMP", "SCHEDULER" }) {
        b.open(section);
        // Each section takes its own keys from the one option table, in table order, and only
        // those marked for creation. qstrcmp compares the characters; == on the two pointers would
        // not.
        for (const setfile::OptionKey& key : setfile::OptionKeys())
            if (key.atCreation && qstrcmp(key.section, section) == 0)
                b.key(key.name, key.value(s));
        b.close(section);
    }

    b.open("FILES");
    // Without a wizard the section is still written, but empty.
    if (const WizardView* wizard = views::wizard()) {
        for (const SourceNode& node : wizard->tvBackupList()) {
            if (!node.Checked)
                continue;
            // Throws on a path that would break the line; as the file is written last, an existing
            // set file then stays as it was.
            setfile::RefuseInFilesPath(node.Text);
            b.line(node.Text);
        }
    }
    b.close("FILES");

    b.open("VERSIONS");
    b.close("VERSIONS");

    // Destinations are numbered from 1, in step with the CurrentDestination of 1 written above.
    for (int n = 1; n <= s.DestCount; ++n)
        b.destination(n, s.Dest(n), setfile::PassiveForm::TrueFalse);

    setfile::WriteFileAtomic(path, modEncrypt::EncodeSetText(b.text()) + kCrLf);
}

} // namespace modGeneral
