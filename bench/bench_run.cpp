// Times one backup run of a folder, for run_folder.sh and run_ftp.sh.
//     bench_run SOURCE COMPRESSION folder TARGET
//     bench_run SOURCE COMPRESSION ftp HOST PORT USER PASSWORD [FOLDER]
// The remote folder is FOLDER, "/" without. The base folder is $TARVEX_HOME; with
// $TARVEX_BENCH_PASSWORD set the set encrypts with it; with $TARVEX_BENCH_TIMESTAMPS set it
// stores each run in a timestamp folder of its own; with $TARVEX_BENCH_LOG set the run writes
// the program's log (status.log in the base folder), as with "Enable Logging". The run shows its status in the run
// window, on screen (offscreen unless $QT_QPA_PLATFORM says otherwise), as a person's run
// does; with $TARVEX_BENCH_QUIET set it runs without a window. Prints the run's wall
// seconds; exit 1 when the run did not succeed.
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/views.h"
#include "engine/backuprun.h"
#include "engine/frmProcessing.h"
#include "engine/runframe.h"
#include "platform/endsignals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const platform::EndSignals endSignals; // the end asked, held as the program holds it
    if (argc < 5)
        return 2;
    LoggingEnabled = !qEnvironmentVariableIsEmpty("TARVEX_BENCH_LOG");
    const QByteArray source = argv[1];
    NewSet.ItemName = "Bench";
    NewSet.Include = "*.*";
    NewSet.ZIPName = "Bench.zip";
    NewSet.Compression = int16_t(atoi(argv[2]));
    if (const QByteArray password = qgetenv("TARVEX_BENCH_PASSWORD"); !password.isEmpty()) {
        NewSet.ProtectData = 1;
        NewSet.BFPassword = password;
    }
    if (!qEnvironmentVariableIsEmpty("TARVEX_BENCH_TIMESTAMPS")) {
        NewSet.UseTimeStamp = true;
        NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh_mm-";
        NewSet.Accurancy = 3;
    }
    NewSet.DestCount = 1;
    NewSet.RotationType = 1;
    NewSet.CurrentDestination = 1;
    DestinationRecord& dest = NewSet.Dest(1);
    if (QByteArray(argv[3]) == "folder") {
        dest.Type = 1;
        dest.LocalFolder = argv[4];
    } else if (argc == 8 || argc == 9) {
        dest.Type = 2;
        dest.FTPHost = argv[4];
        dest.FTPPort = argv[5];
        dest.FTPUser = argv[6];
        dest.FTPPass = argv[7];
        dest.FTPFolder = argc == 9 ? argv[8] : "/";
        dest.FTPPassive = true;
    } else {
        return 2;
    }
    struct Sources : WizardView {
        std::vector<SourceNode> nodes;
        std::vector<SourceNode> tvBackupList() const override { return nodes; }
    } wizard;
    wizard.nodes.push_back({ source, true });
    views::setWizard(&wizard);
    modGeneral::WriteProject();
    views::setWizard(nullptr);
    BackupRun::Input input;
    input.set = NewSet;
    input.text = setfile::ReadFile(setfile::SetFilePath(NewSet.ItemName));
    input.files << source;

    RunFrame quietFrame;
    struct Quiet : RunView {
        void setStatus(const QString&) override {}
    } quiet;
    frmProcessing* window = nullptr;
    if (qEnvironmentVariableIsEmpty("TARVEX_BENCH_QUIET")) {
        window = frmProcessing::instance();
        window->frame().stopAll(); // the run starts here, at once, not from the window's timer
        window->show();
    }
    BackupRun run(std::move(input), window ? window->frame() : quietFrame,
        window ? static_cast<RunView&>(*window) : static_cast<RunView&>(quiet));
    QElapsedTimer wall;
    wall.start();
    const BackupRun::End end = run.run();
    std::printf("%.3f\n", double(wall.elapsed()) / 1000.0);
    if (end != BackupRun::End::Success) {
        std::fprintf(stderr, "%s\n", qPrintable(run.endStatus()));
        return 1;
    }
    return 0;
}
