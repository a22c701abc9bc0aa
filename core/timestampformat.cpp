/*
 * Builds the name of a timestamp folder from a format text and a moment. FolderName checks the
 * accuracy, has FormatTimestamp write the date and time, and adds the set's name. FormatTimestamp
 * cuts the format at the first "#" and gives each part to applyPattern, which scans it once from
 * left to right. Each scan starts afresh, so an hour code before "#" does not turn an "m" after it
 * into minutes.
 */
#include "timestampformat.h"

namespace timestampformat {

namespace {

// Applies one pattern (no "#") to when. Only the codes listed in the header are codes.
QString applyPattern(const QString& pattern, const QDateTime& when, const QLocale& locale)
{
    const QDate date = when.date();
    const QTime time = when.time();
    QString out;
    bool afterHour = false; // the last code was an hour code: "m" means minutes
    qsizetype i = 0;
    const auto run = [&](QChar letter) {
        qsizetype n = 0;
        while (i + n < pattern.size() && pattern.at(i + n).toLower() == letter)
            ++n;
        return n;
    };
    const auto number = [](int value, bool padded) {
        return padded ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
    };
    while (i < pattern.size()) {
        const QChar c = pattern.at(i).toLower();
        qsizetype n = 0;
        // The count stored in n here serves the next branch too, so this one must come first. At
        // most four letters are taken: "yyyyy" in 2024 gives "2024" and then a lone "y", copied as
        // it is.
        if (c == u'y' && (n = run(u'y')) >= 4) {
            n = 4;
            out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            afterHour = false;
        } else if (c == u'y' && n >= 2) {
            n = 2;
            out += number(date.year() % 100, true);
            afterHour = false;
        } else if (c == u'm') {
            n = std::min<qsizetype>(run(u'm'), 4);
            // In "hh:mm" the ":" leaves afterHour set, so "mm" is the minute; in "hh mmm" the
            // three letters still give the month's name.
            if (afterHour && n <= 2)
                out += number(time.minute(), n == 2);
            else if (n == 4)
                out += locale.monthName(date.month(), QLocale::LongFormat);
            else if (n == 3)
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                out += number(date.month(), n == 2);
            afterHour = false;
        } else if (c == u'd') {
            n = std::min<qsizetype>(run(u'd'), 2);
            out += number(date.day(), n == 2);
            afterHour = false;
        } else if (c == u'h') {
            n = std::min<qsizetype>(run(u'h'), 2);
            out += number(time.hour(), n == 2);
            afterHour = true;
        } else if (c == u'n') {
            n = std::min<qsizetype>(run(u'n'), 2);
            out += number(time.minute(), n == 2);
            afterHour = false;
        } else if (c == u's') {
            n = std::min<qsizetype>(run(u's'), 2);
            out += number(time.second(), n == 2);
            afterHour = false;
        } else {
            n = 1; // a literal, a lone "y" included
            out += pattern.at(i);
        }
        i += n;
    }
    return out;
}

} // namespace

QString FormatTimestamp(const QString& format, const QDateTime& when, const QLocale& locale)
{
    const qsizetype hash = format.indexOf(u'#');
    if (hash < 0)
        return applyPattern(format, QDateTime(when.date(), QTime(0, 0)), locale);
    // Each part sees only its own half of the moment: an hour code before "#" reads midnight, a
    // year code after it 1899. For 5 March 2024, 14:07, "yyyy_mm_dd-#-hh_mm" gives
    // "2024_03_05--14_07".
    return applyPattern(format.left(hash), QDateTime(when.date(), QTime(0, 0)), locale)
        + applyPattern(format.mid(hash + 1), QDateTime(QDate(1899, 12, 30), when.time()), locale);
}

QByteArray FolderName(const QByteArray& format, int accuracy, const QByteArray& setName, const QDateTime& when,
    const QLocale& locale)
{
    if (accuracy < 0 || accuracy > 3)
        return {};
    QByteArray name = FormatTimestamp(QString::fromUtf8(format), when, locale).toUtf8() + ' ' + setName;
    // Done after joining, so that a "/" from the format and one from the set's name are both
    // replaced.
    name.replace('/', '-');
    return name;
}

} // namespace timestampformat
