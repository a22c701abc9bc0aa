// Bench driver: mails one attachment through the live mail path (SendMail, the SMTP
// dialogue on the socket control) to an SMTP server on 127.0.0.1 and prints the time.
//   bench_mail <port> <attachment>
// Run by bench/mail_bench.sh from the Release build (bench/lib.sh).

#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "net/mailwindow.h"
#include "net/modMail.h"
#include "net/socketcontrol.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Stands in for the mail window during the run: SendMail gets its socket and timer by reference
// from here, so the object must outlive the dialogue.
class BenchWindow : public MailWindow
{
public:
    SocketControl& Winsock2() override { return socket; }
    QTimer& mailTimer() override { return timer; }
    void setMailStatus(const QString& text) override { last = text; }
    void enableTestMailButton() override {}
    void showPrefsModeless() override {}

    SocketControl socket;
    QTimer timer;
    // Each status replaces the one before, so main prints the final one.
    QString last;
};

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_mail <port> <attachment>\n");
        return 2;
    }
    QTemporaryDir home;
    // Set before the first settings call, so that the values saved below land in the temporary
    // folder and not in a person's own settings.
    qputenv("TARVEX_HOME", QFile::encodeName(home.path()));
    platform::SetUnattended(true);
    modQuillon::InitBranding();
    const QString product = modQuillon::BrandingProduct;
    modSettings::SaveRegSetting(product, "Settings", "txtEmailFrom", "bench@example.test");
    modSettings::SaveRegSetting(product, "Settings", "txtServer", "127.0.0.1");
    modSettings::SaveRegSetting(product, "Settings", "txtPort", argv[1]);
    CurrentSet.DestCount = 1;
    CurrentSet.CurrentDestination = 1;
    CurrentSet.Dest(1).Type = 3;
    CurrentSet.Dest(1).EmailID = "owner@example.test";
    CurrentSet.Dest(1).Subject = "bench";
    modMail::MailAttachments = argv[2];

    BenchWindow window;
    window.timer.setInterval(1000);
    modMail::SetMailWindow(&window);
    QElapsedTimer clock;
    clock.start();
    // Cleared before the send, because the exit code is taken from MailSucceeded.
    MailFinished = false;
    MailSucceeded = false;
    modMail::SendMail();
    // SendMail may return while the dialogue is still going on, so the measured time includes this
    // wait. No time limit is passed.
    platform::WaitUntil([] { return !modMail::MailInProgress(); });
    const qint64 totalMs = clock.elapsed();
    // The window is a local of main, so the mail code must let go of its pointer before it is
    // destroyed.
    modMail::SetMailWindow(nullptr);
    std::printf("total_ms %lld\nstatus %s\n", (long long)totalMs, qPrintable(window.last));
    return MailSucceeded ? 0 : 1;
}
