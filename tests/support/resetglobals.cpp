/*
 * Assigns start values to the program's process-wide state, so that test functions sharing one
 * process do not depend on their order. Plain globals go first, then the services and
 * registrations that may still refer to objects of the last test.
 */
#include "testsupport.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modLanguages.h"
#include "core/views.h"
#include "net/modMail.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

namespace testsupport {

void ResetGlobals()
{
    CurrentSet = BackupSetRecord();
    NewSet = BackupSetRecord();
    CurrentSetText.clear();

    RunFinished = false;
    RestoreRequested = false;
    SelectedSetIndex = 0;
    MainWindowState = 0;
    MailSucceeded = false;
    MailFinished = false;
    CancelRequested = false;
    RestoreListBuckets.fill(QVariant());
    LoggingEnabled = false;

    WarningFile.clear();
    WarningExistingSize.clear();
    WarningNewSize.clear();
    WarningExistingDate.clear();
    WarningNewDate.clear();
    WarningMode = 0;
    WarningAnswer = 0;

    FailureReason.clear();
    ProgramStartDate.clear();
    ProgramStartTime.clear();
    AppVersion.clear();
    AppTitle.clear();
    FtpBrowseRequested = false;
    ServiceMode = false;
    StartHidden = false;

    UseNotification = false;
    NotificationFrom.clear();
    NotificationTo.clear();
    NotificationSubject.clear();
    NotificationBody.clear();
    ClientMailID.clear();
    SMTP_Server.clear();
    SMTPPort.clear();
    smtpAuthenticate = false;
    smtpUID.clear();
    smtpPWD.clear();
    smtpEncoding = 0;
    smtpPriority = 0;

    Err.Clear();
    platform::ResetMsgBoxService();
    // A test's own clock may be a local object, so it must not stay installed once that test is
    // over.
    platform::Clock::setInstance(nullptr);

    // Only the registrations are dropped. A fake view that is still alive finds another pointer
    // here when it is destroyed and leaves the registration alone.
    views::setRunWindow(nullptr);
    views::setMainWindow(nullptr);
    views::setWizard(nullptr);
    globalfiles.clear();
    globalVersions.clear();
    modMail::SetMailWindow(nullptr);
    modLanguages::SetFormLoader(nullptr);
}

} // namespace testsupport
