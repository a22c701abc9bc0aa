/*
 * Tries one or two file names for a plugin in order and returns the root object of the first that
 * loads.
 */
#include "modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

namespace platform {

QObject* loadModule(const char* name, QString* why)
{
    QStringList candidates { QString::fromLatin1(name) };
    if (QCoreApplication::instance()) { // the program's folder is known
        const QDir program(QCoreApplication::applicationDirPath());
        const QDir installed(QDir::cleanPath(program.filePath(QStringLiteral(TARVEX_MODULE_RELATIVE))));
        // Put first, so the installed copy wins over one on Qt's library paths.
        candidates.prepend(installed.filePath(QLatin1String(name)));
    }
    QPluginLoader loader;
    for (const QString& file : candidates) {
        loader.setFileName(file);
        if (QObject* found = loader.instance())
            return found;
    }
    // The reason given is that of the bare name, the last one tried.
    if (why)
        *why = QStringLiteral("%1: %2").arg(QLatin1String(name), loader.errorString());
    return nullptr;
}

} // namespace platform
