// Times the main window's set list and a set's load. Usage:
//   bench_setlist list <sets>    rebuilds the list of <sets> set files (each set small)
//   bench_setlist load <lines>   loads one set whose FILES section has <lines> existing files
// Works in $TARVEX_HOME (made fresh by the caller); prints "<what>_ms <milliseconds>".
#include "app/frmMain.h"
#include "core/globals.h"
#include "core/modQuillon.h"
#include "platform/basefolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

namespace {

// Builds the text of a whole set file. The name goes into both ItemName and ZIPName, so "Set 0"
// gives "ZIPName=Set 0.zip". Each line in files must already end in CRLF, because the closing
// FILES tag is appended directly behind it.
QByteArray setText(const QByteArray& name, const QByteArray& files)
{
    return "<STATS>\r\nCreationTime=01/02/2027 09:00:00\r\nLastRunTime=08/03/2027 10:00:00\r\nItemType=0\r\nRan=-1\r\n"
           "ArchiveCount=0\r\nStatus=Success\r\nCurrentDestination=1\r\nDuration=0:01:05\r\n</STATS>\r\n\r\n"
           "<GENERAL>\r\nItemName="
        + name
        + "\r\nItemType=0\r\nExclude=*.tmp\r\nInclude=*.*\r\nExcludeFolders=0\r\n"
          "Destination=0\r\nLastFolder=\r\nBackupType=0\r\nUseTimeStamp=0\r\nCompression=1\r\nProtectData=0\r\n"
          "BFPassword=\r\nZIPName="
        + name
        + ".zip\r\nQuality=\r\nIncremental=False\r\nScheduler=-1\r\nDestCount=1\r\n"
          "RotationType=1\r\n</GENERAL>\r\n\r\n<SCHEDULER>\r\nStartDate=01/01/2027\r\nStartTime=10:00:00\r\n"
          "Repeat=-1\r\nSAccurancy=2\r\nPeriod=1,15,31\r\nRunOnStart=0\r\nRunOnEnd=0\r\n</SCHEDULER>\r\n\r\n"
          "<FILES>\r\n"
        + files
        + "</FILES>\r\n\r\n<VERSIONS>\r\n</VERSIONS>\r\n\r\n"
          "<DEST1>\r\nType=1\r\nLocalFolder=/backup\r\n</DEST1>\r\n";
}

// Replaces the file's content. A failed open or a short write ends the program with 2, so that no
// time is printed for incomplete input.
void write(const std::filesystem::path& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::exit(2);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QByteArray mode = argv[1];
    const int count = std::atoi(argv[2]);
    modQuillon::InitBranding();
    const std::filesystem::path data = platform::baseSubFolder("data");
    frmMain* window = frmMain::instance();
    QElapsedTimer timer;

    if (mode == "list") {
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "Set " + QByteArray::number(i);
            write(data / (name.toStdString() + ".sbd"), setText(name, "/etc/hosts\r\n"));
        }
        // Started after the set files are written, so that only the rebuild of the list is
        // measured.
        timer.start();
        window->LoadBackupSets(-1);
        std::printf("list_%d_sets_ms %.3f\n", count, double(timer.nsecsElapsed()) / 1e6);
        // Succeeds only with one list item per file written. That needs an empty data folder at
        // the start: one set left over from an earlier run would make the counts differ.
        return window->lstBackupSet->topLevelItemCount() == count ? 0 : 1;
    }

    const std::filesystem::path sources = platform::baseFolder() / "sources";
    std::filesystem::create_directories(sources);
    QByteArray files;
    // Any mode other than "list" arrives here. The listed files are really created, with one byte
    // each, which agrees with the size 1 in the last field of their lines.
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path file = sources / ("file-" + std::to_string(i) + ".txt");
        write(file, "x");
        files += QByteArray::fromStdString(file.string()) + "\t46082.5\t1\r\n";
    }
    write(data / "Big.sbd", setText("Big", files));
    timer.start();
    window->LoadBackupSets(-1); // one set: the list and that set's load
    std::printf("load_%d_lines_ms %.3f\n", count, double(timer.nsecsElapsed()) / 1e6);
    // Checks that the set was really loaded and not just listed. The split FILES section leaves
    // two entries in globalfiles besides the file lines, so 3 lines must give 5 entries.
    return CurrentSet.ItemName == "Big" && globalfiles.size() == count + 2 ? 0 : 1;
}
