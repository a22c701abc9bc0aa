/*
 * Drives the picker through its own widgets and model, over a small folder tree that init lays out
 * in a temporary directory. Each test takes the window from instance(), acts on it and then waits
 * for its QPointer to turn null, because the window deletes itself some time after closing. The
 * last test also plays the calling editor, with a callback and a tree widget of its own.
 */
#include "editors/frmFilesAndDirectories.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// The folder-tree picker: folders only, read lazily, and the chosen folder handed to the
// calling editor's source list.
class tstFilesAndDirectories : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void opensAtHome();
    void listsLazilyFoldersOnly();
    void handsFolder_data();
    void handsFolder();

private:
    // One directory serves all tests; init can fill it again because create_directories accepts
    // folders that exist.
    QTemporaryDir m_dir;
};

void tstFilesAndDirectories::init()
{
    testsupport::ResetGlobals();
    const fs::path root = m_dir.path().toStdString();
    fs::create_directories(root / "a" / "inner");
    fs::create_directories(root / "b");
    std::ofstream(root / "a" / "file.txt") << "x";
}

void tstFilesAndDirectories::opensAtHome()
{
    QPointer<frmFilesAndDirectories> w = frmFilesAndDirectories::instance();
    QCOMPARE(w->windowTitle(), QStringLiteral("Browse for folder."));
    QCOMPARE(w->model->rootPath(), QDir::rootPath());
    QCOMPARE(w->model->filePath(w->tvwDirs->currentIndex()), QDir::homePath());
    QVERIFY(w->cmdSelectFolder->isEnabled());
    // isHidden reports an explicit hide, whereas isVisible would be false for a child of any
    // window not yet shown.
    QVERIFY(w->CalledBy->isHidden());
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    QTRY_VERIFY(!w);
}

void tstFilesAndDirectories::listsLazilyFoldersOnly()
{
    QPointer<frmFilesAndDirectories> w = frmFilesAndDirectories::instance();
    w->show();
    const QModelIndex top = w->model->index(m_dir.path());
    QVERIFY(top.isValid());
    w->tvwDirs->scrollTo(top); // opens the folders above it
    w->tvwDirs->expand(top);
    // The model reads folders in a background thread, so the two rows, a and b, have to be waited
    // for.
    QTRY_COMPARE(w->model->rowCount(top), 2);
    const QModelIndex a = w->model->index(m_dir.path() + QStringLiteral("/a"));
    // Not read before its node opens.
    QCOMPARE(w->model->rowCount(a), 0);
    QVERIFY(w->model->canFetchMore(a));
    w->tvwDirs->expand(a);
    QTRY_COMPARE(w->model->rowCount(a), 1); // the folder inner; the file is not listed
    QCOMPARE(w->model->fileName(w->model->index(0, 0, a)), QStringLiteral("inner"));
    w->CloseForm();
    QTRY_VERIFY(!w);
}

// Nothing is handed over for the root folder or when no caller is named, yet the window closes all
// the same.
void tstFilesAndDirectories::handsFolder_data()
{
    QTest::addColumn<QString>("calledBy");
    QTest::addColumn<QString>("selected"); // below the temporary folder; "/" for the root
    QTest::addColumn<bool>("handed");
    QTest::newRow("wizard") << "frmWizard"
                            << "a" << true;
    QTest::newRow("settings dialog") << "frmSettings"
                                     << "a/inner" << true;
    QTest::newRow("root is not handed") << "frmWizard"
                                        << "/" << false;
    QTest::newRow("no caller") << ""
                               << "a" << false;
}

void tstFilesAndDirectories::handsFolder()
{
    QFETCH(QString, calledBy);
    QFETCH(QString, selected);
    QFETCH(bool, handed);
    QTreeWidget sources; // the caller's source tree, scrolled to the right
    sources.setHeaderHidden(true);
    sources.resize(80, 120);
    // A name of 300 letters in a tree 80 pixels wide forces a scroll bar.
    sources.addTopLevelItem(new QTreeWidgetItem({ QString(300, QLatin1Char('w')) }));
    sources.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    sources.header()->setStretchLastSection(false);
    sources.show();
    // Without a range to scroll, the value would be 0 from the start and the check at the end
    // would prove nothing.
    QTRY_VERIFY(sources.horizontalScrollBar()->maximum() > 0);
    sources.horizontalScrollBar()->setValue(sources.horizontalScrollBar()->maximum());

    QByteArrayList received;
    QPointer<frmFilesAndDirectories> w = frmFilesAndDirectories::instance();
    w->CalledBy->setText(calledBy);
    w->setSourceList({ [&](const QByteArray& path) { received << path; }, &sources });
    const QString path = selected == QLatin1String("/") ? QDir::rootPath() : m_dir.path() + QLatin1Char('/') + selected;
    w->tvwDirs->setCurrentIndex(w->model->index(path));
    QCOMPARE(w->SelectedPath, path);
    QVERIFY(w->cmdSelectFolder->isEnabled());
    QTest::mouseClick(w->cmdSelectFolder, Qt::LeftButton);
    // The path arrives in the file system's encoding, exactly once or not at all.
    QCOMPARE(received, handed ? QByteArrayList { QFile::encodeName(path) } : QByteArrayList {});
    // The tree jumps back to its left edge only when a folder was handed over.
    QCOMPARE(sources.horizontalScrollBar()->value() == 0, handed);
    QTRY_VERIFY(!w); // closed in every case
}

QTEST_MAIN(tstFilesAndDirectories)
#include "tstFilesAndDirectories.moc"
