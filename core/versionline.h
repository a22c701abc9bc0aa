#pragma once

#include <QByteArray>

// One line of a set file's VERSIONS section: where a run stored one version, and how.
// A folder line has 8 fields, an FTP line 12, joined by "|":
//   LAN|folder|archive|date|size|compression|encryption|encryption password
//   FTP|user|FTP password|host|port|folder|archive|date|size|compression|encryption|encryption password
// The FTP password is stored scrambled (modSettings::ScramblePassword); a line that holds it
// plain, as older files may, is read too. Parsing never fails: a field the line lacks reads
// as empty, fields after the last one belong to the encryption password, and a line of any
// other kind gives Kind::None.
struct VersionLine {
    enum class Kind { None, Folder, Ftp };

    Kind kind = Kind::None;
    QByteArray folder;      // the folder that holds the version (with its timestamp folder)
    QByteArray archive;     // the stored archive or copy path inside it
    QByteArray date;        // when the version was made, in the general date form
    QByteArray size;        // kilobytes stored, as written
    QByteArray compression; // "0", "1" or "2"
    QByteArray encryption;  // "0" or "1"
    QByteArray bfPassword;  // the encryption password, as typed
    QByteArray user;        // FTP only: the log-in name
    QByteArray ftpPassword; // FTP only: the log-in password, plain
    QByteArray host;        // FTP only
    QByteArray port;        // FTP only, as written
    qsizetype fields = 0;   // how many fields the parsed line had

    // The line (without its line end) read into its fields.
    static VersionLine Parse(const QByteArray& line);

    // The text of a folder or FTP line, its FTP password scrambled. Throws VbError 5 naming the field when a
    // field would break the line (CR, LF or "|"; a password whose scrambled form would).
    QByteArray Text() const;

    // Kind, folder, archive and date: the name of one stored version (its incomplete mark,
    // its own file list). For an FTP line its host, never its user or password. A parsed
    // line that lacks some of these fields gives those it has. Empty for Kind::None.
    QByteArray Key() const;

    // True when both lines store into the same place, so the newer replaces the older: for
    // folder lines the same folder and archive, for FTP lines the same host, port, user,
    // folder and archive (two accounts on one server may each have a folder of that name).
    bool SamePlace(const VersionLine& other) const;

    // path with repeated "/" collapsed and a trailing "/" dropped ("/" stays "/"): the form in
    // which the folders of version lines and destinations are compared.
    static QByteArray NormalisedFolder(QByteArray path);
};
