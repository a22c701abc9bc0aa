// Times loading, updating and saving one set file of a given size, as a run does after a
// destination: read the file, split FILES and VERSIONS, record the outcome with
// ReplaceProjectValues (status keys, every FILES line) and keptversion (a version line), which
// saves it with SaveProject.
// The sources the FILES lines name are made first (empty files below TARVEX_HOME/src), so
// that the update rewrites every FILES line with its date and size, as after a real run.
// Usage: bench_setfile <megabytes>   (TARVEX_HOME must point at a scratch folder)
// Prints: "<bytes> <load ms> <update ms> <save ms>".
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/views.h"
#include "engine/keptversion.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1;
    const QByteArray sources = qgetenv("TARVEX_HOME") + "/src";
    QByteArray files;
    int count = 0;
    for (; files.size() < qsizetype(megabytes * 1024 * 1024); ++count) {
        const QByteArray folder = sources + "/folder" + QByteArray::number(count % 97);
        const QByteArray path = folder + "/file" + QByteArray::number(count) + ".dat";
        std::filesystem::create_directories(folder.toStdString());
        std::ofstream(path.toStdString()).put('x');
        files += path + "\r\n";
    }
    const QByteArray text
        = "<STATS>\r\nLastRunTime=\r\nRan=0\r\nStatus=Never ran\r\nCurrentDestination=1\r\n</STATS>\r\n"
          "\r\n<GENERAL>\r\nLastFolder=\r\nZIPName=b.zip\r\n</GENERAL>\r\n"
          "\r\n<FILES>\r\n"
        + files
        + "</FILES>\r\n"
          "\r\n<VERSIONS>\r\n</VERSIONS>\r\n"
          "\r\n<DEST1>\r\nType=1\r\nLocalFolder=/backup\r\n</DEST1>\r\n\r\n";
    QByteArray seed = text;
    modGeneral::SaveProject("bench", seed);
    const std::filesystem::path path = setfile::SetFilePath("bench");

    QElapsedTimer timer;
    timer.start();
    CurrentSetText = setfile::ReadFile(path);
    globalfiles = setfile::SectionText(CurrentSetText, "FILES").split('\n');
    for (QByteArray& line : globalfiles)
        line = line.trimmed();
    globalVersions.clear();
    const QByteArray status = modGeneral::ExtractItem(setfile::SectionText(CurrentSetText, "STATS"), "Status");
    const qint64 load = timer.nsecsElapsed();

    timer.restart();
    CurrentSet.ItemName = "bench";
    CurrentSet.ZIPName = "b.zip";
    CurrentSet.RunDestType = 1;
    CurrentSet.RunLocalPath = "/backup/";
    CurrentSet.CurrentDestination = 1;
    modGeneral::ReplaceProjectValues("Success", "0:00:01");
    CurrentSetText = modGeneral::ReplaceFileValue(CurrentSetText, globalfiles.at(globalfiles.size() - 3), 46000.5, 42);
    // The version line is written as the run writes it, then the set saved once.
    keptversion::StoredVersion stored;
    stored.line = modGeneral::RunVersion(CurrentSet, 1 << 20);
    stored.complete = true;
    qint64 update = 0;
    keptversion::Keep("bench", CurrentSetText, stored, [&](QByteArray& kept) {
        update = timer.nsecsElapsed();
        timer.restart();
        modGeneral::SaveProject("bench", CurrentSetText = kept);
    });
    const qint64 save = timer.nsecsElapsed();

    // Every FILES line now carries its date and size.
    const qsizetype withFacts = setfile::SectionText(CurrentSetText, "FILES").count("\t1\r\n")
        + 1; // + the one set to 42
    if (status != "Never ran" || !CurrentSetText.contains("\t46000.5\t42\r\n") || !CurrentSetText.contains("\r\nLAN|")
        || withFacts != count) {
        std::fprintf(stderr, "%lld of %d FILES lines were rewritten\n", static_cast<long long>(withFacts), count);
        return 1;
    }
    std::printf("%lld %.3f %.3f %.3f\n", static_cast<long long>(text.size()), load / 1e6, update / 1e6, save / 1e6);
    return 0;
}
