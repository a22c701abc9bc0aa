#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>

// Start at log-on through the XDG autostart folder: one "<name>.desktop" file per entry in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when the variable is unset or empty).
namespace platform {

std::filesystem::path autostartFolder();

// Writes (or replaces, atomically) the entry name that runs program at log-on on the base
// folder this process uses: with TARVEX_HOME set, the entry sets it too. program is one
// absolute path, quoted in Exec= (as the folder is) so that blanks or shell characters in
// it never split or change the command. Returns 0, EINVAL for a name that is empty, ".",
// "..", or holds "/" or a control character, or for a program or TARVEX_HOME folder that
// is not an absolute path, holds a control character or is not UTF-8; otherwise the errno
// of the write.
int addAutostartEntry(const QString& name, const QByteArray& program);

// Removes the entry; 0 when it is gone (or was never there), else the errno.
int removeAutostartEntry(const QString& name);

// The Exec= value that runs program with no arguments, preceded by
// env "TARVEX_HOME=<folder>" when TARVEX_HOME is set: each argument in double quotes with
// `"`, "`", "$" and "\" escaped, "%" doubled, and the backslashes escaped once more for
// the string form of the file.
QByteArray desktopExecValue(const QByteArray& program);

} // namespace platform
