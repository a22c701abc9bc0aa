/*
 * Hands a file or URL to QDesktopServices and turns the outcome into a number: above 32 is
 * success, below 33 a failure that has a text. ExecShell tries the name as an existing path first
 * and only then as a URL. OpenFileOrSayWhere builds on it and shows a message box on failure,
 * while ShellErrorText works from the number alone.
 */
#include "modExecShell.h"

#include "platform/msgbox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace modExecShell {

namespace {

constexpr int32_t kSuccess = 42;

} // namespace

int32_t ExecShell(const QByteArray& file, const QByteArray& folder, const QByteArray& /*unused*/)
{
    const QString name = QFile::decodeName(file);
    const QString base = QFile::decodeName(folder);
    if (name.isEmpty())
        return 2;
    const bool relative = !QDir::isAbsolutePath(name);
    // The folder matters for a relative name only: "a.txt" with "/docs" becomes "/docs/a.txt",
    // while an empty folder leaves the name to the current directory.
    if (relative && !base.isEmpty() && !QFileInfo(base).isDir())
        return 3;
    const QString path = relative && !base.isEmpty() ? QDir(base).filePath(name) : name;
    if (QFileInfo::exists(path))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())) ? kSuccess : 31;

    // Not a file: a web page, a mail address or another URL with a scheme of its own.
    const QUrl url(name, QUrl::StrictMode);
    if (url.isLocalFile())
        return QFileInfo::exists(url.toLocalFile()) && QDesktopServices::openUrl(url) ? kSuccess : 2;
    // A one-letter scheme is refused, since a drive path such as "C:/x" would otherwise pass for a
    // URL with the scheme "c".
    if (url.isValid() && url.scheme().size() > 1)
        return QDesktopServices::openUrl(url) ? kSuccess : 31;
    return 2;
}

void OpenFileOrSayWhere(const QString& path, const QString& what)
{
    if (ExecShell(QFile::encodeName(path), QByteArray()) > 32)
        return;
    // The two-argument arg() fills both places in one pass, so a "%1" inside the path stays as it
    // is.
    platform::MsgBox(QStringLiteral("%1 could not be opened: no program on this desktop opens it.\r\n"
                                    "The file is:\r\n%2")
                         .arg(what, QDir::toNativeSeparators(path)),
        platform::vbInformation);
}

QString ShellErrorText(int32_t code, bool show)
{
    if (code >= 33)
        return QString();
    QString text;
    switch (code) {
    case 2: text = QStringLiteral("File not found"); break;
    case 3: text = QStringLiteral("Path not found"); break;
    case 5: text = QStringLiteral("Access denied"); break;
    case 8: text = QStringLiteral("Out of memory"); break;
    case 11: text = QStringLiteral("Invalid EXE file or error in EXE image"); break;
    case 26: text = QStringLiteral("A sharing violation occurred"); break;
    case 27: text = QStringLiteral("Incomplete or invalid file association"); break;
    case 28: text = QStringLiteral("DDE Time out"); break;
    case 29: text = QStringLiteral("DDE transaction failed"); break;
    case 30: text = QStringLiteral("DDE busy"); break;
    case 31: text = QStringLiteral("No association for file extension"); break;
    case 32: text = QStringLiteral("DLL not found"); break;
    // Zero, negative and unlisted codes such as 4 end here.
    default: text = QStringLiteral("Unknown error");
    }
    if (show)
        platform::MsgBox(text, platform::vbCritical, QStringLiteral("Error:"));
    return text;
}

} // namespace modExecShell
