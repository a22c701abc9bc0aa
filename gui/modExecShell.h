#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Opening a document or web page with the desktop's handler for it. Nothing is run
// through a shell and no program is started by name.
namespace modExecShell {

// Opens file (a path, relative ones against folder; or a URL such as https://...) with
// the desktop's handler. Returns 42 (above 32: success) or an error code of ShellErrorText:
// 2 the file does not exist, 3 the folder does not exist, 31 no handler took it.
// The third argument is not used.
int32_t ExecShell(const QByteArray& file, const QByteArray& folder, const QByteArray& unused = QByteArray());

// Opens the file at path with the desktop's handler; when no handler takes it, says so in an
// information box that names where the file is (what: what the file is, "The user guide").
void OpenFileOrSayWhere(const QString& path, const QString& what);

// For a code below 33 the text for it ("File not found" ... "Unknown error"), shown with
// the critical icon under the title "Error:" when show is true; for 33 and above, "" and
// nothing shown.
QString ShellErrorText(int32_t code, bool show);

} // namespace modExecShell
