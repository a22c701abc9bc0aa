/*
 * Turns a set's stored version lines into display rows, and a row's words back into codes.
 * ParseVersionRows cuts out the block, has VersionLine parse each line and words the codes through
 * CompressionWord and EncryptionWord; ArchiveTypeOf reverses that wording by comparing the same
 * literals, so a word changed on one side must change on the other. No state is kept between
 * calls.
 */
#include "versionlist.h"

#include "core/versionline.h"

namespace versionlist {

namespace {

// The port as a 16-bit number written back as text; a field that is no such number stays.
QByteArray portText(const QByteArray& port)
{
    // toShort is signed and decimal: " 021" gives "21", while "40000" is above 32767 and is
    // returned unchanged.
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
    // Upper-casing keeps the length, so the position found also holds in the original bytes.
    const qsizetype open = versionsBlock.toUpper().indexOf(openTag);
    const qsizetype close = versionsBlock.lastIndexOf("</VERSIONS>");
    // The closing tag must start at or after the opening tag's end; otherwise the length given to
    // mid would be negative. With open at 0 the tag ends at 10, so a close at 10 gives an empty
    // block and no rows.
    if (open < 0 || close < 0 || close < open + openTag.size())
        return rows;
    const QByteArray inner = versionsBlock.mid(open + openTag.size(), close - open - openTag.size());
    for (const QByteArray& text : inner.split('\n')) {
        QByteArray piece = text;
        if (piece.endsWith('\r'))
            piece.chop(1);
        if (piece.trimmed().isEmpty())
            continue;
        const VersionLine line = VersionLine::Parse(piece);
        VersionRow row;
        // A line of kind None gets 2 here too, but the switch below drops it before a row is
        // stored.
        row.kind = line.kind == VersionLine::Kind::Folder ? 1 : 2;
        switch (line.kind) {
        case VersionLine::Kind::Folder:
            row.typeText = QStringLiteral("LAN/Local Folder");
            row.detailsColumn = QString::fromUtf8(line.folder);
            row.details = line.folder;
            break;
        case VersionLine::Kind::Ftp:
            row.typeText = QStringLiteral("FTP");
            row.detailsColumn = QString::fromUtf8(line.host);
            // The fields are told apart by position, so an empty one still keeps its separators:
            // no user gives two "~!~" in a row.
            row.details = line.host + "~!~" + portText(line.port) + "~!~" + line.user + "~!~" + line.ftpPassword + "~!~"
                + line.folder + "~!~" + "1";
            break;
        // Continues the loop over the lines, not the switch, so no row is added.
        case VersionLine::Kind::None: continue;
        }
        row.createdDate = QString::fromUtf8(line.date);
        row.compressionWord = CompressionWord(line.compression);
        row.encryptionWord = EncryptionWord(line.encryption);
        row.archivePath = line.archive;
        row.password = line.bfPassword;
        row.key = line.Key();
        // Needs row.key, set just above; the default empty set marks no row incomplete.
        row.incomplete = incompleteKeys.contains(row.key);
        rows.push_back(row);
    }
    return rows;
}

ArchiveType ArchiveTypeOf(const QString& typeText, const QString& compressionWord, const QString& encryptionWord,
    const ArchiveType& keep)
{
    // Starts from keep, so each part is replaced only when its word is known: an unlisted
    // compression code "7", shown as "7", leaves keep.compression.
    ArchiveType result = keep;
    if (typeText == QLatin1String("LAN/Local Folder"))
        result.kind = 1;
    else if (typeText == QLatin1String("FTP"))
        result.kind = 2;
    else if (typeText == QLatin1String("EMAIL"))
        result.kind = 3;
    // An empty word counts as "None" here and for encryption, whereas an empty type text keeps the
    // kind given.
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
