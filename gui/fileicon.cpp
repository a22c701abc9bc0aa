#include "fileicon.h"

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>

QIcon hIcon(const CFileInfo& info)
{
    if (!info.fileExists() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QIcon();
    const QFileInfo entry(QFile::decodeName(info.FullPathName()));
    // The theme gives one icon per kind of entry, so it is asked once per kind: a file view
    // of ten thousand files of a few types looks up a few icons, not ten thousand.
    const QString kind = entry.isDir() ? QStringLiteral("/")
        : entry.isExecutable()         ? QStringLiteral("*") + entry.suffix()
                                       : QStringLiteral(".") + entry.suffix();
    static QHash<QString, QIcon> icons;
    auto found = icons.constFind(kind);
    if (found == icons.constEnd())
        found = icons.insert(kind, QFileIconProvider().icon(entry));
    return *found;
}
