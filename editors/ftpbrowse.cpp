/*
 * Turns what the user types and what an FTP server lists into ports, remote paths, list images and
 * column text. Each function depends on its arguments alone, so they can be called in any order.
 * Remote paths and file names are handled as bytes, and typed text becomes UTF-8 in StartFolder.
 */
#include "ftpbrowse.h"

#include "platform/formats.h"

namespace ftpbrowse {

std::optional<int32_t> PortFromText(const QString& text)
{
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return int32_t(port);
}

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name)
{
    return (folder.endsWith('/') ? folder : folder + '/') + name;
}

QByteArray ParentFolder(const QByteArray& folder)
{
    // "/pub/www" has its last slash at 4 and gives "/pub"; "/pub" (slash at 0) and "pub" (-1) both
    // give "/".
    const qsizetype slash = folder.lastIndexOf('/');
    return slash >= 1 ? folder.left(slash) : QByteArray("/");
}

QByteArray StartFolder(const QString& typed)
{
    const QByteArray folder = typed.trimmed().toUtf8();
    return folder.isEmpty() ? QByteArray("/") : folder;
}

Image GetFileIconIndex(const QByteArray& name)
{
    static const char* const kTextExtensions[] = { "asp", "asa", "inc", "css", "shtml", "txt", "htm", "html", "lst",
        "log", "ini", "inf", "" };
    const QByteArray extension = name.mid(name.lastIndexOf('.') + 1).toLower();
    for (const char* text : kTextExtensions)
        if (extension == text)
            return imgText;
    return imgBinary;
}

QString FormatSize(int64_t size)
{
    QString digits = QString::number(size);
    // Working from the right keeps earlier positions valid: 1234567 gets blanks at 4, then 1. The
    // digit test stops before a minus sign, so -123456 becomes "-123 456".
    for (qsizetype i = digits.size() - 3; i > 0 && digits[i - 1].isDigit(); i -= 3)
        digits.insert(i, QLatin1Char(' '));
    return digits;
}

QString FormatDate(double value)
{
    try {
        return Formats::generalDate(value);
    } catch (const Formats::DateOutOfRange&) {
        return QString(); // a date the server listed beyond what can be shown
    }
}

bool ValidateFolderName(const QString& name)
{
    static const QString kRefused = QStringLiteral("<>\\/:\"*?|\r\n") + QChar(0);
    if (name.isEmpty() || name.size() > 250)
        return false;
    for (const QChar c : name)
        if (kRefused.contains(c))
            return false;
    return true;
}

QString InvalidFolderNameMessage()
{
    return QStringLiteral("Please specify a valid folder name.\n"
                          "The name should not contain < > / \\ ? : * \" | or more than 250 characters.");
}

} // namespace ftpbrowse
