/*
 * Writes and removes the desktop entries that start a program at log-on. Names and paths are
 * checked before the disk is touched, because a line break in one would add a line of its own to
 * the entry. The command then gets two layers of escaping, and the whole text goes through
 * writeFileAtomically, so a reader finds the old entry or the new one.
 */
#include "autostart.h"

#include "atomicfile.h"
#include "basefolder.h"

#include <QStringDecoder>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

bool hasControl(const QByteArray& bytes)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters: "é" (C3 A9) would be refused.
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() converts lazily: building the QString runs the decoder, and only then does
    // hasError() tell anything.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool validName(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !hasControl(bytes);
}

bool validPath(const QByteArray& path)
{
    return path.startsWith('/') && !hasControl(path) && isUtf8(path);
}

// One argument of an Exec line: in double quotes, the characters the quoting reserves
// escaped, "%" doubled.
QByteArray execArgument(const QByteArray& text)
{
    QByteArray argument = "\"";
    for (const char c : text) {
        // For example a$b% becomes "a\$b%%", quotes included.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            argument += '\\';
        if (c == '%')
            argument += '%';
        argument += c;
    }
    return argument + '"';
}

// The base folder the log-on start must be given: TARVEX_HOME's, or empty when unset.
QByteArray homeSetting()
{
    return QByteArray::fromStdString(homeFromEnvironment().string());
}

// Expects a name validName accepted: a "/" in it would lead out of the autostart folder.
std::filesystem::path entryPath(const QString& name)
{
    return autostartFolder() / (name + QStringLiteral(".desktop")).toStdString();
}

} // namespace

std::filesystem::path autostartFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".config/autostart";
}

QByteArray desktopExecValue(const QByteArray& program)
{
    // First the quoting rules of an Exec argument, then the escapes of a string value.
    QByteArray command;
    if (const QByteArray home = homeSetting(); !home.isEmpty())
        command = "env " + execArgument("TARVEX_HOME=" + home) + ' ';
    command += execArgument(program);
    // Runs over the finished command, so the backslashes execArgument added are doubled too: "$"
    // ends up as \\$ and a single backslash as four.
    return command.replace("\\", "\\\\");
}

int addAutostartEntry(const QString& name, const QByteArray& program)
{
    const QByteArray home = homeSetting();
    if (!validName(name) || !validPath(program) || (!home.isEmpty() && !validPath(home)))
        return EINVAL;
    // Name= is a plain string value, so it takes only the second layer of escaping, with no
    // quotes.
    const QByteArray nameValue = name.toUtf8().replace("\\", "\\\\");
    const QByteArray text = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name="
        + nameValue
        + "\n"
          "Exec="
        + desktopExecValue(program)
        + "\n"
          "Terminal=false\n";
    std::error_code ec;
    std::filesystem::create_directories(autostartFolder(), ec);
    if (ec)
        return ec.value();
    return writeFileAtomically(entryPath(name), text, 0644);
}

int removeAutostartEntry(const QString& name)
{
    if (!validName(name))
        return EINVAL;
    std::error_code ec;
    // A missing file is no error to remove(): ec stays clear and the result is 0.
    std::filesystem::remove(entryPath(name), ec);
    return ec ? ec.value() : 0;
}

} // namespace platform
