#pragma once

#include <QByteArray>
#include <QString>

// The event log status.log in the base folder: one line per event, "dd/mm/yyyy hh:mm:ss "
// and the text, ended by CR LF, appended while LoggingEnabled is true. A text that
// contains "A:" in any case is never logged. Failures are reported through the error
// framework and lose only that line.
namespace modGeneral {

void LogEvent(const QByteArray& strData);
void LogEvent(const QString& strData);
void LogEvent(const char* strData); // a literal text, taken as its bytes

// The text with NUL characters removed and each CR LF pair replaced by one blank; a lone
// CR or LF stays.
QByteArray RemoveChars(const QByteArray& strText);

} // namespace modGeneral
