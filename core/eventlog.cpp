#include "modGeneral.h"

#include "globals.h"
#include "modErrHandler.h"
#include "platform/basefolder.h"
#include "platform/formats.h"

#include <QFile>

namespace modGeneral {

QByteArray RemoveChars(const QByteArray& strText)
{
    QByteArray result;
    modErrHandler::Guard("modGeneral.RemoveChars(strText)", { strText }, [&] {
        QByteArray text = strText;
        text.replace('\0', QByteArray()); // every NUL
        result = text.replace("\r\n", " ");
    });
    return result;
}

void LogEvent(const QByteArray& strData)
{
    modErrHandler::Guard("modGeneral.LogEvent(strData)", { strData }, [&] {
        if (!LoggingEnabled)
            return;
        const double now = Formats::now();
        const QByteArray line = (Formats::shortDate(now) + u' ' + Formats::longTime(now) + u' ').toLatin1()
            + RemoveChars(strData) + "\r\n";
        QFile file(QString::fromStdString((platform::baseFolder() / "status.log").string()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            Raise(errornumbers::kPathFileAccessError, QStringLiteral("modGeneral.LogEvent"), file.errorString());
        if (file.write(line) != line.size())
            Raise(errornumbers::kPathFileAccessError, QStringLiteral("modGeneral.LogEvent"), file.errorString());
    });
}

void LogEvent(const QString& strData)
{
    LogEvent(strData.toUtf8());
}

void LogEvent(const char* strData)
{
    LogEvent(QByteArray(strData));
}

} // namespace modGeneral
