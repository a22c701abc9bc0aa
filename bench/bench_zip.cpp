// Runs the program's archive operations from the command line, for the benchmarks:
//   bench_zip zip ARCHIVE LISTFILE     packs the files named one per line in LISTFILE
//   bench_zip unzip ARCHIVE FOLDER     extracts every entry below FOLDER with folder names
#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_zip zip ARCHIVE LISTFILE | unzip ARCHIVE FOLDER\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    if (mode == "zip") {
        QFile list(QString::fromLocal8Bit(argv[3]));
        if (!list.open(QIODevice::ReadOnly))
            return 2;
        clsZipFiles z;
        z.setZipFileName(argv[2]);
        z.setUpdatingZip(false);
        while (!list.atEnd()) {
            const QByteArray line = list.readLine().chopped(1);
            if (!line.isEmpty() && line != " ")
                z.AddFile(line);
        }
        const int32_t result = z.MakeZipFile();
        if (result != 0)
            std::fprintf(stderr, "%s", z.GetLastMessage().constData());
        return result == 0 ? 0 : 1;
    }
    if (mode == "unzip") {
        cUnzip u;
        u.setZipFile(argv[2]);
        u.setUnzipFolder(argv[3]);
        u.setUseFolderNames(true);
        return u.Unzip() ? 1 : 0;
    }
    return 2;
}
