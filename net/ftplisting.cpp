#include "ftplisting.h"

#include "core/modErrHandler.h"
#include "platform/formats.h"

#include <QDate>
#include <QRegularExpression>

namespace ftplisting {

namespace {

[[noreturn]] void typeMismatch()
{
    Raise(errornumbers::kTypeMismatch, QStringLiteral("clsFtpClient.ParseListing"));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces each pair of blanks by one blank, one pass from left to right.
QByteArray halveBlankPairs(const QByteArray& text)
{
    QByteArray out = text;
    out.replace("  ", " ");
    return out;
}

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

const char* const kMonths[] = { "jan", "feb", "mar", "apr", "may", "jun",
                                "jul", "aug", "sep", "oct", "nov", "dec" };

} // namespace

int GetDateStartPosition(const QByteArray& line)
{
    const QByteArray text = line.toLower();
    for (const char* month : kMonths) {
        const qsizetype i = text.indexOf(QByteArray(" ") + month + ' ');
        // 1-based p = i + 1: the digits at p - 1 and p + 9 are at i - 1 and i + 9.
        if (i >= 1 && i + 9 < text.size() && isDigit(text[i - 1]) && isDigit(text[i + 9]))
            return int(i + 2);
    }
    return 0;
}

double ParseUnixDate(const QByteArray& date, int year)
{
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
        hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
    }
    return checkedDate(year, m.captured(1).toInt(), m.captured(2).toInt(), hour, m.captured(5).toInt());
}

std::optional<clsFtpFiles> ParseListing(QByteArray& text)
{
    if (text.left(5).toLower() == "total") {
        const qsizetype lf = text.indexOf('\n');
        if (lf >= 0)
            text.remove(0, lf + 1);
    }
    clsFtpFiles result;
    try {
        const int year = currentYear();
        for (QByteArray line : text.split('\n')) {
            line.replace('\r', QByteArray());
            if (line.isEmpty())
                break; // an empty line ends the listing
            const int pos = GetDateStartPosition(line);
            auto file = std::make_shared<clsFtpFile>();
            if (pos <= 10) {
                file->Filename = line.mid(39);
                line.truncate(38);
                file->LastWriteTime = ParseDosDate(halveBlankPairs(line.left(17)).trimmed());
                if (line.contains("<DIR>"))
                    file->IsDirectory = true;
                else
                    file->FileSize = toSize(line.mid(17).trimmed());
            } else {
                const qsizetype p = pos - 1;              // 0-based start of the month name
                const qsizetype namePos = p + 13;
                file->IsDirectory = line[0] == 'd';
                file->LastWriteTime = ParseUnixDate(line.mid(p, 12), year);
                const qsizetype arrow = line.indexOf(" -> ", namePos);
                if (line[0] == 'l' && arrow >= 0) {
                    file->Filename = line.mid(namePos, arrow - namePos);
                    file->FilePath = line.mid(arrow + 4);
                } else {
                    file->Filename = line.mid(namePos);
                }
                // The size ends just before the blank in front of the month name.
                const qsizetype sizeStart = line.lastIndexOf(' ', p - 2) + 1;
                file->FileSize = toSize(line.mid(sizeStart, p - 1 - sizeStart));
                line.truncate(sizeStart);
                line = line.simplified() + ' ';
                const QByteArrayList parts = line.split(' ');
                if (parts.size() < 3)
                    typeMismatch();
                file->Permissions = parts[0];
                file->Owner = parts[2];
                if (parts.size() == 5)
                    file->Group = parts[3];
            }
            if (!line.isEmpty())
                result.Add(file);
        }
    } catch (const VbError&) {
        return std::nullopt;
    }
    return result;
}

} // namespace ftplisting
