// Restores files of a version kept in a local folder, for restore_bench.sh and for the
// restore test that watches a restore's system calls.
//     bench_restore VERSION_FOLDER COMPRESSION ARCHIVE|- NEW_FOLDER LISTFILE
// restores the paths named one per line in LISTFILE from the unencrypted version in
// VERSION_FOLDER (ARCHIVE: the single archive's path) below NEW_FOLDER. The base folder is
// $TARVEX_HOME. The restore runs in the restore window, on screen (offscreen unless
// $QT_QPA_PLATFORM says otherwise), as a person's restore does; with $TARVEX_BENCH_QUIET set
// it runs without a window. Exit 1 when a file was not restored.
#include "core/globals.h"
#include "engine/RestoreRun.h"
#include "engine/frmRestoring.h"
#include "engine/restorelist.h"
#include "engine/restoreview.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 6)
        return 2;
    QFile list(QString::fromLocal8Bit(argv[5]));
    if (!list.open(QIODevice::ReadOnly))
        return 2;
    std::vector<QByteArray> paths;
    while (!list.atEnd())
        if (const QByteArray line = list.readLine().trimmed(); !line.isEmpty())
            paths.push_back(line);
    RestoreRequest request;
    request.setName = "Bench";
    request.type = "1";
    request.details = argv[1];
    request.compression = argv[2];
    request.encryption = "0";
    request.archivePath = QByteArray(argv[3]) == "-" ? QByteArray() : QByteArray(argv[3]);
    request.zipName = "Bench.zip";
    request.newFolder = argv[4];
    restorelist::WriteRestoreList(request.setName, paths);
    if (qEnvironmentVariableIsEmpty("TARVEX_BENCH_QUIET")) {
        // The restore window's own start: the chosen version in its values, the set loaded.
        CurrentSet.ItemName = request.setName;
        CurrentSet.ZIPName = request.zipName;
        frmRestoring& window = frmRestoring::instance();
        window.gType = request.type;
        window.gDetals = request.details;
        window.gNewFolder = request.newFolder;
        window.gArchive = request.archivePath;
        window.txtZip = request.compression;
        window.txtEnc = request.encryption;
        window.show();
        window.RestoreBackup();
        if (window.lblStatus->toPlainText() != QLatin1String("Done!")) {
            std::fprintf(stderr, "%s\n", qPrintable(window.lblStatus->toPlainText()));
            return 1;
        }
        return 0;
    }
    RestoreRunView view;
    RestoreRun run(request, view);
    if (run.run() != RestoreRun::End::Finished || !run.failures().empty()) {
        std::fprintf(stderr, "%s\n", qPrintable(run.status()));
        return 1;
    }
    return 0;
}
