// Times a backup run's listing, for listing_bench.sh: from the run's start to its first copy,
// where the run is cancelled.
//     bench_listing FOLDER TARGET lines|folder
// "lines": the set names each file right in FOLDER on a FILES line of its own; "folder": one
// line, FOLDER itself. The copies go to the folder TARGET; the base folder is $TARVEX_HOME.
// Prints the seconds; exit 1 when the run reached no copy.
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/views.h"
#include "engine/backuprun.h"
#include "engine/runframe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QByteArray folder = argv[1];
    NewSet.ItemName = "Bench";
    NewSet.Include = "*.*";
    NewSet.ZIPName = "Bench.zip";
    NewSet.Compression = 0;
    NewSet.DestCount = 1;
    NewSet.RotationType = 1;
    NewSet.CurrentDestination = 1;
    NewSet.Dest(1).Type = 1;
    NewSet.Dest(1).LocalFolder = argv[2];
    struct Sources : WizardView {
        std::vector<SourceNode> nodes;
        std::vector<SourceNode> tvBackupList() const override { return nodes; }
    } wizard;
    BackupRun::Input input;
    if (QByteArray(argv[3]) == "lines") {
        for (const QString& name : QDir(QFile::decodeName(folder)).entryList(QDir::Files, QDir::Name))
            input.files << folder + '/' + QFile::encodeName(name);
    } else {
        input.files << folder;
    }
    for (const QByteArray& line : input.files)
        wizard.nodes.push_back({ line, true });
    views::setWizard(&wizard);
    modGeneral::WriteProject();
    views::setWizard(nullptr);
    input.set = NewSet;
    input.text = setfile::ReadFile(setfile::SetFilePath(NewSet.ItemName));

    RunFrame frame;
    struct FirstCopy : RunView {
        BackupRun* run = nullptr;
        QElapsedTimer wall;
        qint64 took = -1;
        void setStatus(const QString& text) override
        {
            if (took >= 0 || !text.startsWith(QLatin1String("[Moving files to the backup location]")))
                return;
            took = wall.elapsed();
            run->cancel();
        }
    } view;
    BackupRun run(std::move(input), frame, view);
    view.run = &run;
    view.wall.start();
    run.run();
    if (view.took < 0)
        return 1;
    std::printf("%.3f\n", double(view.took) / 1000.0);
    return 0;
}
