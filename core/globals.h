#pragma once

#include "records.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>

// The values through which the windows, engines and classes of the one program thread
// tell each other that something has ended, failed or must stop. They live for the whole
// process, start as 0 / false / empty, and are read afresh after every turn of the event
// loop (never cached). Flags are plain booleans.

extern BackupSetRecord CurrentSet; // the set loaded in the main window
extern BackupSetRecord NewSet;     // the set the wizard is building; never reset
extern QByteArray CurrentSetText;  // the loaded set's whole file text, as bytes

extern bool RunFinished;                             // a backup run has ended
extern bool RestoreRequested;                        // a restore of chosen files was requested
extern int32_t SelectedSetIndex;                     // position of the running set in the main window's list
extern int32_t MainWindowState;                      // last window state other than minimised (0 normal, 2 maximised)
extern bool MailSucceeded;                           // the last mail was accepted by the server
extern bool MailFinished;                            // the SMTP dialogue has ended
extern bool CancelRequested;                         // the current run, restore, FTP wait or mail must stop
extern std::array<QVariant, 101> RestoreListBuckets; // restore list in buckets of 500 lines
extern bool LoggingEnabled;                          // status.log is written

extern QString WarningFile;         // file a restore is about to overwrite
extern QString WarningExistingSize; // sizes in bytes, as text
extern QString WarningNewSize;
extern QString WarningExistingDate; // dates and times, as text
extern QString WarningNewDate;
extern int16_t WarningMode;   // 0/1 "File exists...", 2 "Folder replacement..."; stays 0
extern int16_t WarningAnswer; // 6 Yes, 7 No, 8 Yes to All, 9 No to All, 2 Cancel

extern QString FailureReason;    // why the last step failed
extern QString ProgramStartDate; // when the main window was loaded
extern QString ProgramStartTime;
extern QString AppVersion;      // major "." minor
extern QString AppTitle;        // product name, blank, AppVersion: title of every message box
extern bool FtpBrowseRequested; // the FTP browser was opened from the FTP destination dialog
extern bool ServiceMode;        // runs as a system service: no message boxes
extern bool StartHidden;        // the main window starts hidden in the tray

// Notification settings, read at start-up and used by nothing.
extern bool UseNotification;
extern QString NotificationFrom;
extern QString NotificationTo;
extern QString NotificationSubject;
extern QString NotificationBody;
extern QString ClientMailID;
extern QString SMTP_Server;
extern QString SMTPPort;
extern bool smtpAuthenticate;
extern QString smtpUID;
extern QString smtpPWD;
extern int16_t smtpEncoding;
extern int16_t smtpPriority;
