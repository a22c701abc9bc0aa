/*
 * Turns text, addresses, dates and file names into the forms a mail carries, and checks or tidies
 * addresses, lists and base URLs. Results are returned, except that EmbedHtmlFiles rewrites the
 * body and the flag list it is handed. The address check leads through the domain check to the
 * dotted quad check or the table of top-level codes, and the text encoder hands its bytes to the
 * Base64 line encoder. The set built from that table is kept between calls; no call order is
 * required.
 */
#include "net/sendmailtext.h"

#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sendmailtext {

namespace {

// The top-level codes a mail domain may end in.
const char kTopLevelCodes[]
    = "AERO BIZ COM COOP EDU GOV INFO INT MIL MUSEUM NAME NET ORG PRO AC AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW "
      "AZ BA BB BD BE BF BG BH BI BJ BM BN BO BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CX CY "
      "CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW "
      "GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK "
      "LR LS LT LU LV LY MA MC MD MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR "
      "NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR "
      "ST SV SY SZ TC TD TF TG TH TJ TK TM TN TO TP TR TT TV TW TZ UA UG UK UM US UY UZ VA VC VE VG VI VN VU WF WS YE "
      "YT YU ZA ZM ZW";

const QSet<QString>& topLevelCodes()
{
    static const QSet<QString> codes = [] {
        QSet<QString> set;
        // Each row of the string but the last ends with a blank; without it the codes at a join
        // would merge, AW and AZ into AWAZ, and neither would be found.
        for (const QString& code : QString::fromLatin1(kTopLevelCodes).split(QLatin1Char(' ')))
            set.insert(code);
        return set;
    }();
    return codes;
}

QByteArray lastEightHex(qint64 value)
{
    // The zeros in front guarantee enough digits and right(8) drops the surplus: 36526 is 8EAE,
    // becomes 000000008EAE and returns as 00008EAE.
    return (QByteArray("00000000") + QByteArray::number(value, 16).toUpper()).right(8);
}

} // namespace

QByteArray EncodeBase64Bytes(const QByteArray& bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines.append(encoded.mid(at, 76)).append("\r\n");
    return lines;
}

QByteArray EncodeBase64String(const QString& text)
{
    // Characters above U+00FF have no Latin-1 byte and would be lost without an error, so the
    // caller has to test the text with IsLatin1 first.
    return EncodeBase64Bytes(text.toLatin1());
}

QString DecodeBase64String(const QString& encoded)
{
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(encoded.toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return QString();
    return QString::fromLatin1(*result);
}

bool IsLatin1(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

QByteArray EncodeHeaderWord(const QString& text, bool quote)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 126; })) {
        const QByteArray bytes = text.toLatin1();
        return quote ? '"' + bytes + '"' : bytes;
    }
    QByteArrayList words;
    if (IsLatin1(text)) {
        const QByteArray bytes = text.toLatin1();
        // 42 bytes give 56 Base64 characters; with 15 characters before and 2 after them a word is
        // 73 long, within the limit of 75. As 42 is a multiple of 3, padding can occur in the last
        // word alone.
        for (qsizetype at = 0; at < bytes.size(); at += 42)
            words << "=?ISO-8859-1?B?" + bytes.mid(at, 42).toBase64() + "?=";
        return words.join("\r\n\t");
    }
    // UTF-8 words of whole characters, at most 45 bytes each, so that no word is longer
    // than the 75 characters an encoded word may have.
    QByteArray piece;
    for (qsizetype at = 0; at < text.size();) {
        // A surrogate pair is taken as one character; converted half by half, it would not give
        // its four UTF-8 bytes. A high surrogate at the very end is taken alone.
        const qsizetype length = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const QByteArray character = text.mid(at, length).toUtf8();
        at += length;
        if (piece.size() + character.size() > 45) {
            words << "=?UTF-8?B?" + piece.toBase64() + "?=";
            piece.clear();
        }
        piece += character;
    }
    words << "=?UTF-8?B?" + piece.toBase64() + "?=";
    return words.join("\r\n\t");
}

QString GetContentType(const QString& strFile, const QString& strDefault)
{
    const qsizetype dot = strFile.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return strDefault;
    // The name is replaced by x, so that the extension alone decides and patterns for whole file
    // names do not match. An unknown extension gives an empty list, which lets strDefault apply.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x") + strFile.mid(dot));
    return types.isEmpty() ? strDefault : types.first().name();
}

bool IsValidEmailAddress(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char('@'));
    return parts.size() == 2 && IsValidDomain(parts[1]);
}

bool IsValidDomain(const QString& domain)
{
    const QString text = domain.trimmed().toUpper();
    if (text.isEmpty())
        return false;
    if (IsDottedQuad(text))
        return true;
    const QStringList labels = text.split(QLatin1Char('.'));
    return labels.size() >= 2 && topLevelCodes().contains(labels.last());
}

bool IsDottedQuad(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok || value > (i == 0 ? 239 : 255))
            return false;
    }
    return true;
}

uint32_t IPToLong(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    // Each part's last eight bits, the first part in the lowest byte of memory.
    uint8_t bytes[4];
    // The cast keeps the low eight bits, so 256 becomes 0, and a part that is no number counts as
    // 0 as well.
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(parts[i].trimmed().toInt());
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

QStringList CleanList(const QStringList& entries)
{
    QStringList cleaned;
    for (QString entry : entries) {
        // An entry left empty stays in the list, so positions still match those of the input.
        entry.remove(QStringLiteral("\r\n")).remove(QLatin1Char('\t'));
        cleaned << entry.trimmed();
    }
    return cleaned;
}

QString NormalizeContentBase(const QString& value)
{
    if (value.isEmpty())
        return value;
    QString base = value;
    // Backslashes go first, so that a scheme written with them is recognised and no second one is
    // put in front.
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!base.contains(QLatin1String("http://"), Qt::CaseInsensitive))
        base.prepend(QLatin1String("http://"));
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    return base;
}

bool HasLineBreakOrNul(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

QString PrepareBody(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString unified = text;
    // The pairs are replaced first; otherwise the CR and the LF of one break would count as two.
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (QString line : unified.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('.')))
            line.prepend(QLatin1Char('.'));
        // Cut over-long lines; a piece that would begin with "." is stuffed too.
        QStringList pieces;
        while (line.size() >= 999) {
            // Index 997 is character 998, so a piece has at most 998 characters, its blank
            // included. A line of 1200 letters without a blank is cut into 998 and 202.
            const qsizetype blank = line.lastIndexOf(QLatin1Char(' '), 997);
            const qsizetype cut = blank >= 0 ? blank + 1 : 998;
            pieces << line.left(cut);
            line = line.mid(cut);
            if (line.startsWith(QLatin1Char('.')))
                line.prepend(QLatin1Char('.'));
        }
        pieces << line;
        lines << pieces.join(QLatin1String("\r\n"));
    }
    return lines.join(QLatin1String("\r\n"));
}

bool EmbedHtmlFiles(QString& body, const QStringList& names, QList<bool>& embedded)
{
    bool rewritten = false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (name.isEmpty())
            continue;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = body.indexOf(name, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype end = at + name.size(); // just after the name
            const qsizetype lt = body.lastIndexOf(QLatin1Char('<'), at);
            // A missing tag end gives -1, which the test below rejects together with a tag that
            // closes before the name ends, as for a name in the text between two tags.
            const qsizetype gt = lt < 0 ? -1 : body.indexOf(QLatin1Char('>'), lt);
            const qsizetype eq = body.lastIndexOf(QLatin1Char('='), at);
            // Only a value inside a tag, after an "=" of that tag, is a reference.
            if (lt < 0 || gt < end || eq < lt) {
                from = end;
                continue;
            }
            // A quote between the equals sign and the name starts the value; otherwise it starts
            // right after the equals sign. In src="pics/a.gif" the value pics/a.gif becomes
            // cid:a.gif.
            const qsizetype quote = body.indexOf(QLatin1Char('"'), eq);
            const qsizetype cut = quote >= 0 && quote < at ? quote : eq;
            const QString reference = QStringLiteral("cid:") + name;
            body.replace(cut + 1, end - cut - 1, reference);
            // The list may be shorter than names; the reference is then rewritten without a flag.
            // Flags are not cleared here, so the caller provides their starting values.
            if (i < embedded.size())
                embedded[i] = true;
            rewritten = true;
            from = cut + reference.size();
        }
    }
    return rewritten;
}

QByteArray TimeZoneSuffix(int offsetSeconds)
{
    // The sign comes from the offset itself, so the division works on a positive number: -12600
    // gives 210 minutes and -0330.
    const int minutes = std::abs(offsetSeconds) / 60;
    return (offsetSeconds >= 0 ? "+" : "-") + QByteArray::number(minutes / 60).rightJustified(2, '0')
        + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QByteArray FormatMailDate(const QDateTime& local, const QByteArray& suffix)
{
    static const char* const days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
        "Dec" };
    const QDate d = local.date();
    // Days of the week count from 1 for Monday and months from 1. The date has to be valid: Qt
    // returns 0 for both otherwise, which lies outside the tables.
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' ' + months[d.month() - 1] + ' '
        + QByteArray::number(d.year()) + ' ' + local.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' '
        + suffix;
}

QByteArray Boundary(const QDateTime& local)
{
    const qint64 day = QDate(1899, 12, 30).daysTo(local.date());
    // Noon is 0.5, scaled to 50000000 and written 02FAF080. One millisecond is about 1.16 units,
    // so two different times of a day give different digits.
    const double fraction = local.time().msecsSinceStartOfDay() / 86400000.0;
    return "----_=_NextPart_000_" + lastEightHex(day) + '.' + lastEightHex(qRound64(fraction * 1e8));
}

QByteArray MessageIdLocalPart(const QDateTime& utc, const QList<uint32_t>& random)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    QByteArray id = utc.toString(QStringLiteral("yyyyMMddHHmmsszzz")).toLatin1() + '.';
    // Remainders of 0 to 60 reach the alphabet as far as 8, so the characters after it are not
    // used. A missing random value counts as 0 and gives A; 125 leaves 3 and gives D.
    for (int i = 0; i < 20; ++i)
        id += alphabet[(i < random.size() ? random[i] : 0) % 61];
    return id;
}

qint64 EstimateTotalBytes(const EstimateInput& in)
{
    const qint64 sender = in.sender.size();
    qint64 total = 93 + sender;
    if (in.useAuthentication) {
        total += 25 + sender;
        if (!in.user.isEmpty())
            total += in.user.size() * 4 / 3;
        if (!in.password.isEmpty())
            total += in.password.size() * 4 / 3;
    }
    const auto addresses = [&total](const QStringList& list, qint64 factor) {
        for (qsizetype i = 0; i < list.size(); ++i)
            total += factor * list[i].size() + 15 + (i > 0 ? 6 : 0);
    };
    const auto names = [&total](const QStringList& list) {
        for (const QString& n : list)
            total += n.size() + 11;
    };
    addresses(in.to, 2);
    names(in.toNames);
    addresses(in.cc, 2);
    names(in.ccNames);
    addresses(in.bcc, 1);
    if (!in.senderName.isEmpty())
        total += in.senderName.size() + 3;
    total += sender + in.subject.size() + in.body.size();
    if (!in.replyTo.isEmpty())
        total += in.replyTo.size() + 14;
    if (in.mime) {
        total += 64;
        if (in.asHtml && !in.contentBase.isEmpty())
            total += in.contentBase.size() + 18;
        if (in.receipt)
            total += 36 + in.senderName.size() + sender;
    }
    if (in.attachmentCount > 0) {
        const qint64 bytes = in.attachmentBytes;
        // A Base64 line holds 57 bytes of the file and adds CR LF; a uuencoded one holds 45 and
        // adds a length character and CR LF. So 5700 bytes add 200 in the first case, and 4500
        // bytes add 300 in the second.
        if (in.mime)
            total += bytes * 4 / 3 + 42 + bytes / 57 * 2 + 2 * in.attachmentNameLength + 182 * in.attachmentCount + 290;
        else
            total += bytes * 4 / 3 + bytes / 45 * 3 + in.attachmentNameLength + 20 * in.attachmentCount;
    }
    return total;
}

} // namespace sendmailtext
