#include "fileicon.h"

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>

QIcon hIcon(const CFileInfo& info)
{
    if (!info.fileExists() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QIcon();
    return QFileIconProvider().icon(QFileInfo(QFile::decodeName(info.FullPathName())));
}
