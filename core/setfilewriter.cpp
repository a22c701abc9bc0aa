#include "setfilewriter.h"

#include "modSettings.h"
#include "setfile.h"

#include <QSet>

namespace setfile {

namespace {

const QByteArray kCrLf = "\r\n";

// Keys whose values also become fields of version lines, where "|" separates fields.
bool isVersionFieldKey(const QByteArray& key)
{
    static const QSet<QByteArray> keys { "ZIPName", "BFPassword", "LocalFolder", "FTPHost", "FTPPort", "FTPUser",
        "FTPFolder" };
    return keys.contains(key);
}

QByteArray passiveText(bool passive, PassiveForm form)
{
    if (form == PassiveForm::TrueFalse)
        return passive ? "True" : "False";
    return passive ? "1" : "0";
}

} // namespace

void CheckValue(const QByteArray& key, const QByteArray& value)
{
    const QString what = QStringLiteral("The value of %1").arg(QString::fromUtf8(key));
    const bool showValue = !key.contains("Pass"); // BFPassword, FTPPass: never shown
    RefuseLineBreaks(value, what, showValue);
    if (isVersionFieldKey(key))
        RefuseInVersionField(value, what, showValue);
}

void SectionWriter::line(const QByteArray& text)
{
    m_text += text + kCrLf;
}

void SectionWriter::key(const QByteArray& name, const QByteArray& value)
{
    CheckValue(name, value);
    line(name + '=' + value);
}

void SectionWriter::key(const QByteArray& name, int value)
{
    line(name + '=' + QByteArray::number(value));
}

void SectionWriter::flagKey(const QByteArray& name, bool value)
{
    line(name + '=' + (value ? "-1" : "0"));
}

void SectionWriter::open(const QByteArray& section)
{
    if (!m_text.isEmpty())
        line(QByteArray());
    line('<' + section + '>');
}

void SectionWriter::close(const QByteArray& section)
{
    line("</" + section + '>');
}

void SectionWriter::destination(int n, const DestinationRecord& d, PassiveForm passive)
{
    const QByteArray tag = "DEST" + QByteArray::number(n);
    open(tag);
    switch (d.Type) {
    case 1:
        line("Type=1");
        key("LocalFolder", d.LocalFolder);
        break;
    case 2: {
        line("Type=2");
        key("FTPHost", d.FTPHost);
        key("FTPPort", d.FTPPort);
        key("FTPUser", d.FTPUser);
        RefuseUnstorablePassword(d.FTPPass, QStringLiteral("The FTP password of destination %1").arg(n));
        QByteArray scrambled = d.FTPPass;
        key("FTPPass", modSettings::ScramblePassword(scrambled));
        key("FTPFolder", d.FTPFolder);
        key("FTPPassive", passiveText(d.FTPPassive, passive));
        break;
    }
    case 3:
        line("Type=3");
        key("EmailID", d.EmailID);
        key("Subject", d.Subject);
        key("Body", d.Body);
        break;
    default: break;
    }
    close(tag);
}

} // namespace setfile
