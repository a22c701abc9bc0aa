#include "platform/ziplayer.h"
#include "support/testsupport.h"

#include <QtTest>
#include <stdexcept>

namespace {

// Whether this process has mapped a file whose path contains name.
bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

// The ZIP layer's code is a module loaded on the first archive: a program that makes none
// maps no libzip; a module that cannot be found gives a message saying so, and the next
// call tries again.
class tstZipModule : public QObject
{
    Q_OBJECT

private slots:
    void loadedOnFirstUse()
    {
        QVERIFY(!mapped("libzip"));
        QTemporaryDir dir;
        const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("a.txt")));
        testsupport::writeFile(file.toStdString(), "alpha");
        const QByteArray archive = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));

        platform::ZipCallbacks callbacks;
        callbacks.print = [](const char*, int32_t) {};
        callbacks.keepGoing = [] { return true; };
        callbacks.notRead = [](const QByteArray&, const QByteArray&) {};
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        try {
            platform::zipArchive(archive, std::span(&file, 1), {}, callbacks);
            QFAIL("the layer ran without its module");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QByteArray(e.what()).startsWith("The ZIP module could not be loaded (")
                    && QByteArray(e.what()).contains("tarvex_zip"),
                e.what());
        }
        QVERIFY(!mapped("libzip"));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(archive)));

        QCoreApplication::setLibraryPaths(paths);
        QCOMPARE(platform::zipArchive(archive, std::span(&file, 1), {}, callbacks), int32_t(platform::ZipOk));
        QVERIFY(mapped("libtarvex_zip.so"));
        QVERIFY(mapped("libzip"));
        QVERIFY(!platform::zipLayerVersion().libraryText.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tstZipModule)
#include "tstZipModule.moc"
