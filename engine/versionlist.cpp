#include "versionlist.h"

#include "core/modSettings.h"
#include "core/versionmarks.h"

#include <QByteArrayList>

namespace versionlist {

namespace {

QByteArray field(const QList<QByteArray>& fields, int n)
{
    return n < fields.size() ? fields[n] : QByteArray();
}

// The port as a 16-bit number written back as text; a field that is no such number stays.
QByteArray portText(const QByteArray& port)
{
    bool ok = false;
    const short number = port.trimmed().toShort(&ok);
    return ok ? QByteArray::number(number) : port;
}

} // namespace

QString CompressionWord(const QByteArray& code)
{
    if (code == "0")
        return QStringLiteral("None");
    if (code == "1")
        return QStringLiteral("Zip Single");
    if (code == "2")
        return QStringLiteral("Zip Multi");
    return QString::fromUtf8(code);
}

QString EncryptionWord(const QByteArray& code)
{
    if (code == "0")
        return QStringLiteral("None");
    if (code == "1")
        return QStringLiteral("Blowfish");
    return QString::fromUtf8(code);
}

std::vector<VersionRow> ParseVersionRows(const QByteArray& versionsBlock, const QSet<QByteArray>& incompleteKeys)
{
    std::vector<VersionRow> rows;
    const QByteArray openTag = "<VERSIONS>";
    const qsizetype open = versionsBlock.toUpper().indexOf(openTag);
    const qsizetype close = versionsBlock.lastIndexOf("</VERSIONS>");
    if (open < 0 || close < 0 || close < open + openTag.size())
        return rows;
    const QByteArray inner = versionsBlock.mid(open + openTag.size(), close - open - openTag.size());
    for (const QByteArray& line : inner.split('\n')) {
        QByteArray piece = line;
        if (piece.endsWith('\r'))
            piece.chop(1);
        if (piece.trimmed().isEmpty())
            continue;
        const QList<QByteArray> f = piece.split('|');
        VersionRow row;
        if (f[0] == "LAN") {
            row.kind = 1;
            row.typeText = QStringLiteral("LAN/Local Folder");
            row.createdDate = QString::fromUtf8(field(f, 3));
            row.detailsColumn = QString::fromUtf8(field(f, 1));
            row.compressionWord = CompressionWord(field(f, 5));
            row.encryptionWord = EncryptionWord(field(f, 6));
            row.details = field(f, 1);
            row.archivePath = field(f, 2);
        } else if (f[0] == "FTP") {
            row.kind = 2;
            row.typeText = QStringLiteral("FTP");
            row.createdDate = QString::fromUtf8(field(f, 7));
            row.detailsColumn = QString::fromUtf8(field(f, 3));
            row.compressionWord = CompressionWord(field(f, 9));
            row.encryptionWord = EncryptionWord(field(f, 10));
            QByteArray password = field(f, 2);
            modSettings::ScramblePassword(password);
            row.details = field(f, 3) + "~!~" + portText(field(f, 4)) + "~!~" + field(f, 1) + "~!~" + password + "~!~"
                + field(f, 5) + "~!~" + "1";
            row.archivePath = field(f, 6);
        } else {
            continue;
        }
        row.password = f.last();
        row.key = versionmarks::VersionKey(piece);
        row.incomplete = incompleteKeys.contains(row.key);
        rows.push_back(row);
    }
    return rows;
}

ArchiveType ArchiveTypeOf(const QString& typeText, const QString& compressionWord, const QString& encryptionWord,
    const ArchiveType& keep)
{
    ArchiveType result = keep;
    if (typeText == QLatin1String("LAN/Local Folder"))
        result.kind = 1;
    else if (typeText == QLatin1String("FTP"))
        result.kind = 2;
    else if (typeText == QLatin1String("EMAIL"))
        result.kind = 3;
    if (compressionWord.isEmpty() || compressionWord == QLatin1String("None"))
        result.compression = "0";
    else if (compressionWord == QLatin1String("Zip Single"))
        result.compression = "1";
    else if (compressionWord == QLatin1String("Zip Multi"))
        result.compression = "2";
    if (encryptionWord.isEmpty() || encryptionWord == QLatin1String("None"))
        result.encryption = "0";
    else if (encryptionWord == QLatin1String("Blowfish"))
        result.encryption = "1";
    return result;
}

} // namespace versionlist
