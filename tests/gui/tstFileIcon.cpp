// CFileInfo's icon (hIcon), which the widget library gives for the facts core keeps from
// the one system image list.
#include "core/CFileInfo.h"
#include "gui/cVBALSysImageList.h"
#include "gui/fileicon.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tstFileIcon : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }

    void iconOfTheEntryAtItsLastRefresh()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        testsupport::writeFile((root + "/notes.txt").toStdString(), "x");
        QVERIFY(QDir(tmp.path()).mkdir("Folder"));

        CFileInfo file;
        QVERIFY(hIcon(file).isNull()); // nothing looked at yet
        file.FullPathName(root + "/notes.txt");
        const QImage fileImage = hIcon(file).pixmap(32).toImage();
        QVERIFY(!fileImage.isNull());

        CFileInfo folder;
        folder.FullPathName(root + "/Folder");
        const QImage folderImage = hIcon(folder).pixmap(32).toImage();
        QVERIFY(!folderImage.isNull());
        QVERIFY(folderImage != fileImage); // a folder looks like a folder

        // One icon cache: the icons are the system image list's own.
        cVBALSysImageList list;
        QVERIFY(list.Create());
        for (const CFileInfo* entry : { &file, &folder })
            QCOMPARE(hIcon(*entry).cacheKey(),
                list.ItemCopyOfIcon(list.ItemIndex(entry->FullPathName(), true)).cacheKey());

        CFileInfo missing;
        missing.FullPathName(root + "/missing.txt");
        QVERIFY(!missing.fileExists());
        QVERIFY(hIcon(missing).isNull());

        QVERIFY(QFile::remove(tmp.path() + "/notes.txt"));
        file.Refresh();
        QVERIFY(!file.fileExists());
        QVERIFY(hIcon(file).isNull()); // gone at the refresh
    }
};

QTEST_MAIN(tstFileIcon)
#include "tstFileIcon.moc"
