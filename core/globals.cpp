/*
 * Holds the storage of the process-wide variables and, while the program's statics are
 * initialised, hands the platform code a function through which it can ask whether to cancel.
 */
#include "globals.h"

#include "platform/leavable.h"

BackupSetRecord CurrentSet;
BackupSetRecord NewSet;
QByteArray CurrentSetText;

bool RunFinished = false;
bool RestoreRequested = false;
int32_t SelectedSetIndex = 0;
int32_t MainWindowState = 0;
bool MailSucceeded = false;
bool MailFinished = false;
// Set from a constant, so it is already false when the initialiser below runs. The function
// registered there reads it at each call and so sees later changes.
bool CancelRequested = false;
// A call on a share that waits on the main thread is left once the run's Cancel comes.
[[maybe_unused]] static const bool kCancelWatched = (platform::SetCancelAsked(+[] { return CancelRequested; }), true);
std::array<QVariant, 101> RestoreListBuckets;
bool LoggingEnabled = false;

QString WarningFile;
QString WarningExistingSize;
QString WarningNewSize;
QString WarningExistingDate;
QString WarningNewDate;
int16_t WarningMode = 0;
// Zero is none of the answer codes (2, 6, 7, 8, 9).
int16_t WarningAnswer = 0;

QString FailureReason;
QString ProgramStartDate;
QString ProgramStartTime;
QString AppVersion;
QString AppTitle;
bool FtpBrowseRequested = false;
bool ServiceMode = false;
bool StartHidden = false;

bool UseNotification = false;
QString NotificationFrom;
QString NotificationTo;
QString NotificationSubject;
QString NotificationBody;
QString ClientMailID;
QString SMTP_Server;
QString SMTPPort;
bool smtpAuthenticate = false;
QString smtpUID;
QString smtpPWD;
int16_t smtpEncoding = 0;
int16_t smtpPriority = 0;
