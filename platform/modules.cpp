#include "modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

namespace platform {

QObject* loadModule(const char* name, QString* why)
{
    const QDir program(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral(TARVEX_MODULE_RELATIVE)));
    QPluginLoader loader;
    for (const QString& file : { QDir(installed).filePath(QLatin1String(name)), QString::fromLatin1(name) }) {
        loader.setFileName(file);
        if (QObject* found = loader.instance())
            return found;
    }
    if (why)
        *why = QStringLiteral("%1: %2").arg(QLatin1String(name), loader.errorString());
    return nullptr;
}

} // namespace platform
