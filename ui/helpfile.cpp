/*
 * Builds the candidate paths as plain text, then probes the disk in list order and stops at the
 * first hit.
 */
#include "helpfile.h"

#include <QDir>
#include <QFileInfo>

namespace helpfile {

QStringList Folders(const QString& programFolder)
{
    const QDir program(programFolder);
    return {
        QDir::cleanPath(program.filePath(QStringLiteral("help"))),
        QDir::cleanPath(program.filePath(QStringLiteral(TARVEX_HELP_RELATIVE))),
        QStringLiteral(TARVEX_HELP_SOURCE),
    };
}

QString Locate(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo page(QDir(folder).filePath(QString::fromLatin1(kIndex)));
        // A directory of that name does not count, and the search goes on to the next folder.
        if (page.isFile())
            return page.absoluteFilePath();
    }
    return QString();
}

} // namespace helpfile
