// A backup run in a process of its own, for the tests that kill a run where it stands: runs
// the set named by the first argument from the base folder (TARVEX_HOME) and prints every
// status text as one line, line breaks folded, so that the test sees how far it has come.
// A second argument "log" writes the program's log (status.log in the base folder); "quiet"
// prints nothing, for the tests that count the run's own system calls.
// SIGTERM cancels the run, as the program does when the session ends.
#include "core/globals.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "core/views.h"
#include "engine/backuprun.h"
#include "engine/runframe.h"
#include "platform/endsignals.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

class PrintedStatus : public RunView
{
public:
    explicit PrintedStatus(bool quiet) : m_quiet(quiet) {}
    void setStatus(const QString& text) override
    {
        if (m_quiet)
            return;
        std::printf("%s\n", QString(text).replace(QLatin1String("\r\n"), QLatin1String(" ")).toUtf8().constData());
        std::fflush(stdout);
    }

private:
    bool m_quiet;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QByteArray name = argv[1];
    LoggingEnabled = argc > 2 && QByteArray(argv[2]) == "log";
    const setreader::LoadedSet loaded = setreader::ReadSet(name, setfile::ReadFile(setfile::SetFilePath(name)));
    PrintedStatus status(argc > 2 && QByteArray(argv[2]) == "quiet");
    RunFrame frame;
    BackupRun run({ loaded.record, loaded.text, loaded.files }, frame, status);
    platform::EndSignals ending;
    QObject::connect(&ending, &platform::EndSignals::received, &run, &BackupRun::cancel);
    return run.run() == BackupRun::End::Success ? 0 : 1;
}
