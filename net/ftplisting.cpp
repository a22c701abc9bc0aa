/*
 * Turns the text of a directory listing into file records, line by line, choosing by a line's
 * first character between fixed columns (DOS) and blank-separated fields (Unix). Small converters
 * check the numbers and dates, and whatever does not convert raises one shared type mismatch
 * error. ParseListing catches that error and gives up the whole listing, so a partly read result
 * never comes back, while the two date functions let it through to a direct caller.
 */
#include "ftplisting.h"

#include "core/modErrHandler.h"
#include "platform/formats.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace ftplisting {

namespace {

[[noreturn]] void typeMismatch()
{
    Raise(errornumbers::kTypeMismatch, QStringLiteral("clsFtpClient.ParseListing"));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Replaces each pair of blanks by one blank, one pass from left to right.
QByteArray halveBlankPairs(const QByteArray& text)
{
    QByteArray out = text;
    out.replace("  ", " ");
    return out;
}

// The test of the first character turns away signs that toInt would accept, such as "-5" or "+5".
// The base is ten, so "08" gives 8.
int toNumber(const QByteArray& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || text.isEmpty() || !isDigit(text[0]))
        typeMismatch();
    return value;
}

int64_t toSize(const QByteArray& text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || !isDigit(text[0]))
        typeMismatch();
    return value;
}

// Checks the ranges before the value is built: 29 February 2023 or hour 24 raises, 23:59 passes.
double checkedDate(int year, int month, int day, int hour, int minute)
{
    if (!QDate::isValid(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        typeMismatch();
    return Formats::dateValue(year, month, day, hour, minute);
}

int currentYear()
{
    return Formats::fromDateValue(Formats::now()).date().year();
}

const char* const kMonths[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };

// The blank-separated fields at the start of a line: where each begins and ends.
struct Field {
    qsizetype begin;
    qsizetype end;
};

// Stops at count fields, so the later words of a file name are not split. A short line gives
// fewer, so the size must be checked before indexing. A field's end is one past its last
// character.
std::vector<Field> leadingFields(const QByteArray& line, int count)
{
    std::vector<Field> fields;
    qsizetype i = 0;
    while (int(fields.size()) < count) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i == line.size())
            break;
        const qsizetype begin = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        fields.push_back({ begin, i });
    }
    return fields;
}

bool isMonth(const QByteArray& text)
{
    const QByteArray lower = text.toLower();
    return std::any_of(std::begin(kMonths), std::end(kMonths), [&](const char* m) { return lower == m; });
}

bool allDigits(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isDigit);
}

// A Unix line read by its fields: permissions, links, owner, group (some servers leave it
// out), size, month, day, time or year, then the name to the end of the line after one
// blank. So a name that holds blanks or looks like a date is read whole.
void readUnixLine(const QByteArray& line, int year, clsFtpFile& file)
{
    const std::vector<Field> f = leadingFields(line, 8);
    const auto text = [&](size_t i) { return line.mid(f[i].begin, f[i].end - f[i].begin); };
    // The month's field: the sixth with a group, the fifth without; the size before it, the
    // day and the time or year after it.
    const auto monthAt = [&](size_t m) {
        return f.size() >= m + 3 && isMonth(text(m)) && allDigits(text(m - 1)) && allDigits(text(m + 1));
    };
    // The two layouts cannot both match, since field 4 (from 0) must be digits for one and a month
    // for the other. In "-rw-r--r-- 1 web staff 512 Mar 15 14:02 a.txt" the month is field 5;
    // without "staff" it is field 4.
    size_t m = 0;
    if (monthAt(5))
        m = 5;
    else if (monthAt(4))
        m = 4;
    else
        typeMismatch();
    // Just one blank is skipped after the time or year, so further blanks stay part of the name. A
    // line with nothing after that blank is refused.
    const qsizetype namePos = f[m + 2].end + 1;
    if (namePos >= line.size())
        typeMismatch();
    file.Permissions = text(0);
    file.Owner = text(2);
    if (m == 5)
        file.Group = text(3);
    file.IsDirectory = line[0] == 'd';
    file.FileSize = toSize(text(m - 1));
    // Pads the fields to the 12-character form that ParseUnixDate cuts by position: "Dec", "1" and
    // "2019" become "Dec  1  2019".
    file.LastWriteTime = ParseUnixDate(
        text(m) + ' ' + text(m + 1).rightJustified(2, ' ') + ' ' + text(m + 2).rightJustified(5, ' '), year);
    // Only a link line is split at the arrow: "cur -> v2" gives the name "cur" and the path "v2".
    // A plain file with an arrow in its name keeps the whole name.
    const qsizetype arrow = line.indexOf(" -> ", namePos);
    if (line[0] == 'l' && arrow >= 0) {
        file.Filename = line.mid(namePos, arrow - namePos);
        file.FilePath = line.mid(arrow + 4);
    } else {
        file.Filename = line.mid(namePos);
    }
}

} // namespace

double ParseUnixDate(const QByteArray& date, int year)
{
    // The cuts below still fit after halving: "Dec  1  2019" becomes "Dec 1 2019", where the two
    // characters from position 4 are "1 " and the last five are " 2019"; trimming leaves 1 and
    // 2019.
    const QByteArray text = halveBlankPairs(date);
    if (text.size() < 8)
        typeMismatch();
    const QByteArray name = text.left(3).toLower();
    const int day = toNumber(text.mid(4, 2).trimmed());
    const QByteArray last = text.right(5).trimmed();
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (name == kMonths[m])
            month = m + 1;
    if (month == 0)
        typeMismatch();
    int hour = 0, minute = 0;
    // A colon marks a time, and the year passed in is kept; otherwise this part is the year and
    // the time stays 00:00.
    if (last.contains(':')) {
        const QByteArrayList hm = last.split(':');
        if (hm.size() != 2)
            typeMismatch();
        hour = toNumber(hm[0]);
        minute = toNumber(hm[1]);
    } else {
        year = toNumber(last);
    }
    return checkedDate(year, month, day, hour, minute);
}

double ParseDosDate(const QByteArray& date)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})-(\\d{1,2})-(\\d{2}|\\d{4}) +(\\d{1,2}):(\\d{2})(?::\\d{2})? *([AaPp][Mm])?$"));
    const auto m = re.match(QString::fromLatin1(date));
    if (!m.hasMatch())
        typeMismatch();
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2)
        year += year < 30 ? 2000 : 1900; // two-digit years: 1930..2029
    int hour = m.captured(4).toInt();
    const QString half = m.captured(6).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            typeMismatch();
        // The remainder turns 12 into 0 before PM adds 12: 12 AM gives 0, 12 PM gives 12, 02 PM
        // gives 14. Without AM or PM the hour is taken as 24-hour time.
        hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
    }
    return checkedDate(year, m.captured(1).toInt(), m.captured(2).toInt(), hour, m.captured(5).toInt());
}

std::optional<clsFtpFiles> ParseListing(QByteArray& text)
{
    // Without an LF the "total" line stays in the text and then fails as a Unix line, so the
    // result is nullopt.
    if (text.left(5).toLower() == "total") {
        const qsizetype lf = text.indexOf('\n');
        if (lf >= 0)
            text.remove(0, lf + 1);
    }
    clsFtpFiles result;
    try {
        // Read once, so that all lines of a listing share one year even if it turns meanwhile.
        const int year = currentYear();
        // Splitting an empty text gives one empty piece, so the result is a listing without files,
        // not nullopt.
        for (QByteArray line : text.split('\n')) {
            line.replace('\r', QByteArray());
            if (line.isEmpty())
                break; // an empty line ends the listing
            auto file = std::make_shared<clsFtpFile>();
            if (isDigit(line[0])) {
                // The name starts at column 39, counted from 0, and must be taken before the cut.
                // The cut keeps a name that holds "<DIR>" from marking its file as a folder.
                // Columns 0 to 16 hold date and time, as in "10-23-02  02:13PM"; the size or
                // "<DIR>" follows.
                file->Filename = line.mid(39);
                line.truncate(38);
                file->LastWriteTime = ParseDosDate(halveBlankPairs(line.left(17)).trimmed());
                if (line.contains("<DIR>"))
                    file->IsDirectory = true;
                else
                    file->FileSize = toSize(line.mid(17).trimmed());
            } else {
                readUnixLine(line, year, *file);
            }
            result.Add(file);
        }
    } catch (const VbError&) {
        return std::nullopt;
    }
    return result;
}

} // namespace ftplisting
