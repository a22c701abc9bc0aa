/*
 * Finds tagged sections and key lines in set-file text by byte position, refuses values that would
 * break that line structure, and locates, reads and stores the files themselves. The searches
 * return positions in the text they were given, so a caller that changes the text has to search
 * again before using them. What is missing comes back as an unfound Span, an empty text or -1,
 * while refused values and file errors leave through Raise.
 */
#include "setfile.h"

#include "modErrHandler.h"
#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/wholeio.h"

#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace setfile {

namespace {

// A line ends at CR LF, a lone CR or a lone LF, and the next one starts right after it:
// section tags, key lines and the section check all split the text in this one way.
bool startsLine(const QByteArray& text, qsizetype pos)
{
    // In "a\r\nb" the LF at 2 starts no line, because it belongs to the CR before it; the "b" at 3
    // does. Apart from 0, pos must lie below the text's size, since the byte at pos is read.
    return pos == 0 || text.at(pos - 1) == '\n' || (text.at(pos - 1) == '\r' && text.at(pos) != '\n');
}

bool endsLine(const QByteArray& text, qsizetype pos)
{
    return pos == text.size() || text.at(pos) == '\r' || text.at(pos) == '\n';
}

// First line in [from, size) that is exactly tag; -1 when none.
qsizetype findTagLine(const QByteArray& text, const QByteArray& tag, qsizetype from)
{
    // A hit inside a longer line is passed over and the search goes on one byte later, so
    // "x<FILES>" is never taken for a tag.
    for (qsizetype pos = text.indexOf(tag, from); pos >= 0; pos = text.indexOf(tag, pos + 1)) {
        if (startsLine(text, pos) && endsLine(text, pos + tag.size()))
            return pos;
    }
    return -1;
}

[[noreturn]] void refuse(const QString& description)
{
    Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("modGeneral"), description);
}

QString shown(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

[[noreturn]] void raiseSystem(int code, const std::filesystem::path& path)
{
    // The errno value is used twice: mapped to the error number, and passed on unchanged as the
    // last argument.
    Raise(errornumbers::FromErrno(code), QStringLiteral("modGeneral"),
        QStringLiteral("%1: %2").arg(QString::fromStdString(path.string()),
            QString::fromLocal8Bit(std::strerror(code))),
        code);
}

} // namespace

Span FindSection(const QByteArray& text, const char* name)
{
    const QByteArray open = QByteArray("<") + name + '>';
    const QByteArray close = QByteArray("</") + name + '>';
    const qsizetype at = findTagLine(text, open, 0);
    if (at < 0)
        return {};
    const qsizetype begin = at + open.size();
    // The search for the closing tag starts behind the opening one, so a stray closing tag further
    // up is ignored. For "<A>\r\nk=1\r\n</A>" the span is 3 to 10, and its body starts and ends
    // with a CR LF.
    const qsizetype end = findTagLine(text, close, begin);
    if (end < 0)
        return {};
    return { begin, end };
}

QByteArray SectionText(const QByteArray& text, const char* name)
{
    const Span span = FindSection(text, name);
    // A body that is found holds at least the line end after its opening tag, so an empty result
    // means that the section is missing.
    return span.found() ? text.mid(span.begin, span.end - span.begin) : QByteArray();
}

qsizetype FindKeyLine(const QByteArray& text, const QByteArray& key, qsizetype from, qsizetype to)
{
    const QByteArray keyEq = key + '=';
    for (qsizetype pos = text.indexOf(keyEq, from); pos >= 0 && pos < to; pos = text.indexOf(keyEq, pos + 1)) {
        // Without this test a search for "Accurancy=" would stop inside "SAccurancy=" or
        // "KeepPeriodAccurancy=".
        if (startsLine(text, pos))
            return pos;
    }
    return -1;
}

qsizetype LineEnd(const QByteArray& text, qsizetype pos)
{
    for (qsizetype at = pos; at < text.size(); ++at)
        if (text.at(at) == '\r' || text.at(at) == '\n')
            return at;
    // The last line of a text may lack a line end; callers then take the text's size as its end.
    return -1;
}

// Walks the text line by line and remembers which section is open. It judges the first opening tag
// line of the section, the same one that FindSection picks.
bool SectionStandsAlone(const QByteArray& text, const char* name)
{
    const QByteArray open = QByteArray("<") + name + '>';
    const QByteArray close = QByteArray("</") + name + '>';
    QByteArray inside; // tag of the section open at this line; empty between sections
    bool inTarget = false;
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype eol = LineEnd(text, pos);
        if (eol < 0)
            eol = text.size();
        const QByteArray line = text.mid(pos, eol - pos);
        // For a last line without a line end this steps one past the size, which ends the loop.
        pos = eol + (text.mid(eol, 2) == "\r\n" ? 2 : 1); // where the next line starts (startsLine)
        if (!line.startsWith('<') || !line.endsWith('>'))
            continue;
        // The first tag line after the opening one decides: the section's own closing tag gives
        // true, any other tag false.
        if (inTarget)
            return line == close;
        if (line == open) {
            if (!inside.isEmpty())
                return false;
            inTarget = true;
        } else if (line.startsWith("</")) {
            // Compares the names with their ">": "</FILES>" and "<FILES>" both leave "FILES>". A
            // closing tag that does not match leaves the outer section open.
            if (line.mid(2) == inside.mid(1))
                inside.clear();
        } else if (inside.isEmpty()) {
            inside = line;
        }
    }
    return false;
}

QByteArray FilesLinePath(const QByteArray& line)
{
    const qsizetype tab = line.indexOf('\t');
    return tab < 0 ? line : line.left(tab);
}

// The refusal quotes the value unless it is a secret (a password is never shown).
static QString quoted(const QByteArray& value, bool showValue)
{
    return showValue ? QStringLiteral(": \"%1\"").arg(shown(value)) : QString();
}

void RefuseLineBreaks(const QByteArray& value, const QString& what, bool showValue)
{
    // A stored line break would end the key's line early, and the rest of the value would be read
    // as a line of its own.
    if (value.contains('\r') || value.contains('\n'))
        refuse(QStringLiteral("%1 holds a line break, which a set file cannot store%2")
                   .arg(what, quoted(value, showValue)));
}

void RefuseInFilesPath(const QByteArray& path)
{
    // A TAB is refused as well because FilesLinePath cuts the path at the first one.
    if (path.contains('\r') || path.contains('\n') || path.contains('\t'))
        refuse(QStringLiteral("The source path \"%1\" holds a line break or a TAB, which a set file cannot store")
                   .arg(shown(path)));
}

void RefuseInVersionField(const QByteArray& value, const QString& what, bool showValue)
{
    RefuseLineBreaks(value, what, showValue);
    if (value.contains('|'))
        refuse(
            QStringLiteral("%1 holds \"|\", which a version line cannot store%2").arg(what, quoted(value, showValue)));
}

void RefuseUnstorablePassword(const QByteArray& plain, const QString& what)
{
    // The scrambled form holds CR, LF, TAB or "|" exactly when the plain text holds the
    // byte 128 above it.
    for (const char ch : plain) {
        // Plain char may be signed; without the cast, bytes above 127 would be negative and match
        // none of the sums below. The byte 141, for example, is 128 + 13 and would be stored as a
        // CR.
        const auto c = static_cast<unsigned char>(ch);
        if (c == 128 + '\r' || c == 128 + '\n' || c == 128 + '\t' || c == 128 + '|')
            refuse(QStringLiteral("%1 holds a character that a set file cannot store in scrambled form").arg(what));
    }
}

std::filesystem::path SetFilePath(const QByteArray& setName)
{
    return SetFileIn(platform::baseSubFolder("data"), setName);
}

bool IsSetFileName(QByteArrayView fileName)
{
    // The size is tested first because last(4) requires at least four bytes.
    return fileName.size() >= 4 && fileName.last(4).toByteArray().toLower() == ".sbd";
}

std::filesystem::path SetFileIn(const std::filesystem::path& data, const QByteArray& setName)
{
    if (setName.isEmpty() || setName == "." || setName == ".." || setName.contains('/') || setName.contains('\0'))
        Raise(errornumbers::kBadFileName, QStringLiteral("modGeneral"),
            QStringLiteral("The set name \"%1\" cannot name a set file").arg(shown(setName)));
    const std::filesystem::path path = data / (setName.toStdString() + ".sbd");
    std::error_code error;
    // The exact name wins, so the folder is walked only when no such file is seen. Errors go into
    // the error code here and in the walk, and then end in the plain path.
    if (std::filesystem::exists(path, error))
        return path;
    // A set file whose extension is written in other letter case (".SBD") is the set's file.
    for (std::filesystem::directory_iterator it(data, error), end; !error && it != end; it.increment(error)) {
        const QByteArray fileName = QByteArray::fromStdString(it->path().filename().string());
        // The exact length keeps "ab.SBD" from matching the set "a": it has 6 bytes, not 5. Letter
        // case may differ in the extension only, not in the set name.
        if (fileName.size() == setName.size() + 4 && fileName.startsWith(setName) && IsSetFileName(fileName))
            return it->path();
    }
    // With no file found, this is the path under which a new set file would be created.
    return path;
}

void WriteFileAtomic(const std::filesystem::path& path, const QByteArray& bytes)
{
    try {
        platform::AtomicOutput out(path, 0600);
        out.write(bytes);
        out.commit();
    } catch (const std::filesystem::filesystem_error& e) {
        raiseSystem(e.code().value(), path);
    }
}

QByteArray ReadFile(const std::filesystem::path& path)
{
    QByteArray bytes;
    // A result of 0 means success; any other is an errno value for raiseSystem.
    if (const int code = platform::readFile(path, bytes))
        raiseSystem(code, path);
    return bytes;
}

QByteArray ReplaceFilesLines(const QByteArray& text, const QHash<QByteArray, QByteArray>& newLines)
{
    const Span files = FindSection(text, "FILES");
    if (!files.found() || newLines.isEmpty())
        return text;
    // The result is built apart from text, so the positions in files stay valid throughout the
    // loop.
    QByteArray result;
    result.reserve(text.size() + newLines.size() * 40);
    result.append(text.constData(), files.begin);
    QSet<QByteArray> done;
    qsizetype pos = files.begin;
    while (pos < files.end) {
        qsizetype eol = LineEnd(text, pos);
        if (eol < 0 || eol > files.end)
            eol = files.end;
        const QByteArray line = text.mid(pos, eol - pos);
        const QByteArray path = FilesLinePath(line);
        const auto found = newLines.constFind(path);
        // The body starts with the tag line's own line end, so the first pass sees an empty path
        // and copies it. A path listed twice is replaced once; its later lines are kept.
        if (!path.isEmpty() && found != newLines.constEnd() && !done.contains(path)) {
            // The mapped text replaces the whole line, including the fields after the TAB, so it
            // has to bring its own.
            result.append(found.value());
            done.insert(path);
        } else {
            result.append(line);
        }
        // The line end stays as it stands: CR LF, or a lone CR or LF of a damaged text.
        qsizetype next = eol;
        if (next < files.end && text.at(next) == '\r')
            ++next;
        if (next < files.end && text.at(next) == '\n')
            ++next;
        result.append(text.constData() + eol, next - eol);
        pos = next;
    }
    result.append(text.constData() + files.end, text.size() - files.end);
    return result;
}

} // namespace setfile
