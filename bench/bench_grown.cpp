// Times the copy of one file that grew between the run's listing and its copy, for
// grown_copy.sh.
//     bench_grown FOLDER TARGET grown|large MIB
// FOLDER holds the file "f.dat", the set's one source. "grown": the file is empty when the
// run lists it and written to MIB MiB once the listing is done; "large": it is MIB MiB
// already when listed. Either way the clock starts once the listing is done (and the file
// written), so that both time the same copy. The base folder is $TARVEX_HOME. Prints the
// copy's wall seconds; exit 1 when the run did not succeed.
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/views.h"
#include "engine/backuprun.h"
#include "engine/runframe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes mib MiB (not all alike) into path from its start.
bool fill(const QByteArray& path, int mib)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(1 << 20);
    bool ok = true;
    for (int i = 0; i < mib && ok; ++i) {
        std::fill(block.begin(), block.end(), char('a' + i % 26));
        ok = ::write(fd, block.data(), block.size()) == ssize_t(block.size());
    }
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QByteArray folder = argv[1];
    const QByteArray file = folder + "/f.dat";
    const bool grown = QByteArray(argv[3]) == "grown";
    const int mib = atoi(argv[4]);
    if (!fill(file, grown ? 0 : mib))
        return 2;
    NewSet.ItemName = "Grown";
    NewSet.Include = "*.*";
    NewSet.ZIPName = "Grown.zip";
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
    wizard.nodes.push_back({ folder, true });
    views::setWizard(&wizard);
    modGeneral::WriteProject();
    views::setWizard(nullptr);
    BackupRun::Input input;
    input.set = NewSet;
    input.text = setfile::ReadFile(setfile::SetFilePath(NewSet.ItemName));
    input.files << folder;

    // The copies begin after this status: the listing is done.
    struct Watch : RunView {
        QByteArray file;
        bool grown = false;
        int mib = 0;
        bool failed = false;
        QElapsedTimer copying;
        void setStatus(const QString& text) override
        {
            if (copying.isValid() || !text.startsWith(QLatin1String("[Moving files to the backup location]")))
                return;
            failed = grown && !fill(file, mib);
            copying.start();
        }
    } watch;
    watch.file = file;
    watch.grown = grown;
    watch.mib = mib;
    RunFrame frame;
    BackupRun run(std::move(input), frame, watch);
    const BackupRun::End end = run.run();
    if (!watch.copying.isValid() || watch.failed)
        return 2;
    std::printf("%.3f\n", double(watch.copying.elapsed()) / 1000.0);
    if (end != BackupRun::End::Success) {
        std::fprintf(stderr, "%s\n", qPrintable(run.endStatus()));
        return 1;
    }
    return 0;
}
