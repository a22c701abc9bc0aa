/*
 * Turns the text of a version line into fields and back, and compares versions by them. Parse
 * splits at "|" and reads the fields shared by both kinds at an offset; Text joins them in the
 * same order, so the two must change together. The FTP password is plain in the struct and
 * scrambled in the text Text makes. Key also relies on the field count that Parse records.
 */
#include "versionline.h"

#include "modSettings.h"
#include "setfile.h"

#include <QByteArrayList>

namespace {

constexpr int kFolderFields = 8;
constexpr int kFtpFields = 12;

QByteArray word(VersionLine::Kind kind)
{
    return kind == VersionLine::Kind::Ftp ? QByteArray("FTP") : QByteArray("LAN");
}

} // namespace

VersionLine VersionLine::Parse(const QByteArray& line)
{
    const QByteArrayList f = line.split('|');
    VersionLine v;
    v.fields = f.size();
    const auto field = [&](int n) { return n < f.size() ? f.at(n) : QByteArray(); };
    // The encryption password is the last field; a "|" inside it gave it more.
    const auto rest = [&](int n) { return n < f.size() ? f.mid(n).join('|') : QByteArray(); };
    if (f.first() == "FTP") {
        v.kind = Kind::Ftp;
        v.user = field(1);
        v.ftpPassword = modSettings::PlainPassword(field(2));
        v.host = field(3);
        v.port = field(4);
    } else if (f.first() == "LAN") {
        v.kind = Kind::Folder;
    } else {
        return v;
    }
    // The fields both kinds share, after the four log-in fields of an FTP line.
    const int at = v.kind == Kind::Ftp ? kFtpFields - kFolderFields : 0;
    // A folder line (at is 0) has its folder in field 1 and its encryption password from field 7
    // on; an FTP line (at is 4) has them in field 5 and from field 11 on.
    v.folder = field(at + 1);
    v.archive = field(at + 2);
    v.date = field(at + 3);
    v.size = field(at + 4);
    v.compression = field(at + 5);
    v.encryption = field(at + 6);
    v.bfPassword = rest(at + 7);
    return v;
}

QByteArray VersionLine::Text() const
{
    QByteArrayList parts { word(kind) };
    if (kind == Kind::Folder) {
        setfile::RefuseInVersionField(folder, QStringLiteral("The destination folder"));
        parts << folder << archive;
    } else {
        setfile::RefuseUnstorablePassword(ftpPassword, QStringLiteral("The FTP password"));
        QByteArray scrambled = ftpPassword;
        modSettings::ScramblePassword(scrambled);
        setfile::RefuseInVersionField(user, QStringLiteral("The FTP user name"));
        setfile::RefuseInVersionField(host, QStringLiteral("The FTP host"));
        setfile::RefuseInVersionField(port, QStringLiteral("The FTP port"));
        setfile::RefuseInVersionField(folder, QStringLiteral("The FTP folder"));
        parts << user << scrambled << host << port << folder << archive;
    }
    setfile::RefuseInVersionField(archive, QStringLiteral("The archive path"));
    setfile::RefuseInVersionField(date, QStringLiteral("The version's date"));
    setfile::RefuseInVersionField(size, QStringLiteral("The version's size"));
    setfile::RefuseInVersionField(bfPassword, QStringLiteral("The encryption password"), false);
    // The encryption password has to come last, because Parse gives it everything from that field
    // on.
    parts << date << size << compression << encryption << bfPassword;
    return parts.join('|');
}

QByteArray VersionLine::Key() const
{
    if (kind == Kind::None)
        return {};
    // Fields 0, 1, 2, 3 of a folder line; 0, 3, 6, 7 of an FTP line.
    const int positions[] = { 0, kind == Kind::Ftp ? 3 : 1, kind == Kind::Ftp ? 6 : 2, kind == Kind::Ftp ? 7 : 3 };
    const QByteArray values[] = { word(kind), kind == Kind::Ftp ? host : folder, archive, date };
    QByteArrayList key;
    // A parsed line too short for its key drops the values it lacks: "LAN|/b|a.zip" has 3 fields,
    // so the date at position 3 is left out. With fields at 0, as in a line that was not parsed,
    // all four values are kept.
    for (int i = 0; i < 4; ++i)
        if (fields == 0 || positions[i] < fields)
            key << values[i];
    return key.join('|');
}

bool VersionLine::SamePlace(const VersionLine& other) const
{
    // Folders are compared byte for byte, so "/b" and "/b/" differ here unless both went through
    // NormalisedFolder before.
    if (kind == Kind::None || kind != other.kind || folder != other.folder || archive != other.archive)
        return false;
    return kind == Kind::Folder || (host == other.host && port == other.port && user == other.user);
}

QByteArray VersionLine::NormalisedFolder(QByteArray path)
{
    // One pass is not enough: "a///b" first becomes "a//b", then "a/b". Afterwards at most one "/"
    // is left at the end, so a single chop will do.
    while (path.contains("//"))
        path.replace("//", "/");
    if (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}
