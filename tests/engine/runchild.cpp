// A backup run in a process of its own, for the tests that kill a run where it stands: runs
// the set named by the first argument from the base folder (TARVEX_HOME) and prints every
// status text as one line, line breaks folded, so that the test sees how far it has come.
// A second argument "log" writes the program's log (status.log in the base folder); "quiet"
// prints nothing, for the tests that count the run's own system calls.
// SIGTERM cancels the run, as the program does when the session ends. Mail goes out as the
// program sends it: through a mail window of the child's own, with the product's preferences.
#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "core/views.h"
#include "engine/backuprun.h"
#include "engine/runframe.h"
#include "net/mailwindow.h"
#include "net/modMail.h"
#include "net/socketcontrol.h"
#include "platform/endsignals.h"

#include <QCoreApplication>
#include <QTimer>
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

// The main window as the mail path needs it: its socket and its mail timer; no status bar,
// no preferences dialog.
class ChildMailWindow : public MailWindow
{
public:
    ChildMailWindow() { m_timer.setInterval(1000); }
    SocketControl& Winsock2() override { return m_socket; }
    QTimer& mailTimer() override { return m_timer; }
    void setMailStatus(const QString&) override {}
    void enableTestMailButton() override {}
    void showPrefsModeless() override {}

private:
    SocketControl m_socket;
    QTimer m_timer;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QByteArray name = argv[1];
    LoggingEnabled = argc > 2 && QByteArray(argv[2]) == "log";
    modQuillon::InitBranding();
    ChildMailWindow mailWindow;
    modMail::SetMailWindow(&mailWindow);
    const setreader::LoadedSet loaded = setreader::ReadSet(name, setfile::ReadFile(setfile::SetFilePath(name)));
    PrintedStatus status(argc > 2 && QByteArray(argv[2]) == "quiet");
    RunFrame frame;
    BackupRun run({ loaded.record, loaded.text, loaded.files }, frame, status);
    platform::EndSignals ending;
    QObject::connect(&ending, &platform::EndSignals::received, &run, &BackupRun::cancel);
    const int code = run.run() == BackupRun::End::Success ? 0 : 1;
    modMail::SetMailWindow(nullptr);
    return code;
}
