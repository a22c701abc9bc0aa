/*
 * Marks versions in a set's text by listing their keys, one to a line, in its INCOMPLETE section.
 * Nothing is kept between calls: a change reads the keys with markLines, edits the list and has
 * withMarks write the section anew, and the caller must go on with the text returned. Marking,
 * asking and unmarking by line all take the key from VersionKey, so that they agree.
 */
#include "versionmarks.h"

#include "setfile.h"
#include "versionline.h"

namespace versionmarks {

namespace {

// This must stay an array: withMarks uses its sizeof, which is 11 with the ending zero byte, so
// the opening tag is 11 + 1 bytes long and the closing one 11 + 2.
constexpr char kSection[] = "INCOMPLETE";

QByteArrayList markLines(const QByteArray& setText)
{
    QByteArrayList keys;
    for (const QByteArray& line : setfile::SectionText(setText, kSection).split('\n')) {
        const QByteArray key = line.endsWith('\r') ? line.chopped(1) : line;
        if (!key.isEmpty())
            keys.append(key);
    }
    return keys;
}

// setText with its INCOMPLETE section replaced by one holding keys (removed when empty).
QByteArray withMarks(const QByteArray& setText, const QByteArrayList& keys)
{
    QByteArray section = QByteArray("<") + kSection + ">\r\n";
    for (const QByteArray& key : keys)
        section += key + "\r\n";
    section += QByteArray("</") + kSection + ">\r\n";

    QByteArray text = setText;
    const setfile::Span old = setfile::FindSection(text, kSection);
    if (old.found()) {
        const qsizetype start = old.begin - qsizetype(sizeof(kSection)) - 1; // the "<INCOMPLETE>" tag
        qsizetype stop = old.end + qsizetype(sizeof(kSection)) + 2;          // after "</INCOMPLETE>"
        if (text.mid(stop, 2) == "\r\n")
            stop += 2;
        // A blank line usually stands before the section as well; without this step, removing the
        // section would leave two in a row.
        if (keys.isEmpty() && text.mid(stop, 2) == "\r\n")
            stop += 2; // the empty line that followed the section
        text.replace(start, stop - start, keys.isEmpty() ? QByteArray() : section);
        return text;
    }
    if (keys.isEmpty())
        return text;
    const setfile::Span versions = setfile::FindSection(text, "VERSIONS");
    if (!versions.found()) {
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += "\r\n";
        return text + section + "\r\n";
    }
    qsizetype at = versions.end + qsizetype(sizeof("</VERSIONS>")) - 1;
    if (text.mid(at, 2) == "\r\n")
        at += 2;
    text.insert(at, "\r\n" + section);
    return text;
}

} // namespace

QByteArray VersionKey(const QByteArray& versionLine)
{
    QByteArray line = versionLine;
    // A line end left on would become part of the last field. In a line that stops at its date,
    // that would change the key, and it would match no mark.
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    return VersionLine::Parse(line).Key();
}

QSet<QByteArray> IncompleteKeys(const QByteArray& setText)
{
    const QByteArrayList keys = markLines(setText);
    return QSet<QByteArray>(keys.begin(), keys.end());
}

bool IsIncomplete(const QByteArray& setText, const QByteArray& versionLine)
{
    // A line of neither kind has an empty key, and markLines drops empty lines, so the answer for
    // it is false.
    return markLines(setText).contains(VersionKey(versionLine));
}

QByteArray MarkIncomplete(const QByteArray& setText, const QByteArray& versionLine)
{
    QByteArrayList keys = markLines(setText);
    const QByteArray key = VersionKey(versionLine);
    if (keys.contains(key))
        return setText;
    keys.append(key);
    return withMarks(setText, keys);
}

QByteArray Unmark(const QByteArray& setText, const QByteArray& versionLine)
{
    return UnmarkKeys(setText, { VersionKey(versionLine) });
}

QByteArray UnmarkKeys(const QByteArray& setText, const QSet<QByteArray>& keys)
{
    QByteArrayList marks = markLines(setText);
    // Repeated marks for one key all go at once. When none matches, the text is returned byte for
    // byte, not written anew.
    if (marks.removeIf([&](const QByteArray& mark) { return keys.contains(mark); }) == 0)
        return setText;
    return withMarks(setText, marks);
}

} // namespace versionmarks
