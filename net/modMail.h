#pragma once

#include "net/mailmessage.h"

#include <QByteArray>
#include <cstdint>

struct DestinationRecord;

class MailWindow;
class SmtpDialogue;

// The live mail path's entry point and the values of the one mail attempt. SendMail loads
// the mail preferences, checks that sender, recipient and server are known, and asks the
// registered window's socket to connect; the SMTP dialogue (SmtpDialogue) carries the
// attempt on. One attempt at a time: a call while one is running is refused before any
// value of the running attempt changes.
//
// The outcome of a backup mail reaches the backup run through the shared flags: after every
// ending MailFinished is true and TestMailPending false; MailSucceeded is true only when the
// server accepted the message; every other ending but a cancel sets FailureReason to its
// cause (missing settings, an unknown server, a refused connection or reply, a time-out, a
// lost connection, a local error). A test mail (TestMailPending true at the call) reports
// only in the window's status bar and leaves those flags alone.
namespace modMail {

extern QByteArray MailTo;          // recipient address
extern QByteArray MailFrom;        // sender address
extern QByteArray MailServer;      // SMTP server, host name or address
extern QByteArray MailPort;        // server port as stored
extern QByteArray MailUser;        // user name for the login
extern QByteArray MailPassword;    // password in clear while an attempt runs; emptied at its end
extern bool MailUseAuth;           // greet with EHLO and log in with AUTH LOGIN
extern int16_t MailConnectSeconds; // ticks of the mail timer since the last reset
extern bool TestMailPending;       // the attempt being prepared or in progress is the test mail
extern QByteArray MailAttachments; // full paths of the attachments, separated by CR LF
extern QByteArray MailSubject;     // subject of the mail being sent
// The attachments of the backup mail that changed while they were read (each went into the
// message as it was read), those gone before they were read and those that could not be read,
// with the reason (the message went without them): emptied when an attempt starts, filled once
// its message is made.
extern mailmessage::ChangedAttachments MailAttachmentsChanged;
extern QByteArrayList MailAttachmentsGone;
extern mailmessage::LeftOutAttachments MailAttachmentsLeftOut;
// The files the backup run meant the mail to carry and left out before it, each with why; the
// message's body names them. Set by the run before each SendMail.
extern mailmessage::LeftOutAttachments MailLeftOut;

// Fills MailTo to MailUseAuth and MailSubject from the preferences and the destination:
// for a backup mail MailTo and MailSubject come from destination, or when none is given
// from the current destination of CurrentSet; for the test mail MailTo comes from
// "txtEmailTo". Throws on a "chkAuth" value that is not a Boolean and on a destination
// index outside the record.
void LoadMailSettings(const DestinationRecord* destination = nullptr);

// Starts one mail attempt and returns at once (see above). Carries the error handler: a
// failure shows "ERROR: <number> <description>" in the status bar and ends the attempt.
// A backup run passes its own copy of the destination, so that a change of CurrentSet
// during the attempt cannot redirect the mail.
void SendMail(const DestinationRecord* destination = nullptr);

// True from the start of SendMail until the attempt has ended.
bool MailInProgress();

// The window the mail path runs in; nullptr when it is not loaded.
void SetMailWindow(MailWindow* window);
MailWindow* mailWindow();
SmtpDialogue* dialogue(); // the dialogue bound to the registered window, or nullptr

// The text that refuses a second attempt.
inline constexpr char kBusyText[] = "A mail is already being sent. Please wait until it has finished.";

} // namespace modMail
