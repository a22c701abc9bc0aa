#pragma once

#include <QString>

class QTimer;
class SocketControl;

// What the mail path needs of the window it runs in (the main window): its socket control
// Winsock2, its mail timer, the first panel of its status bar, and the preferences dialog.
// The main window implements MailWindow and registers it with modMail::SetMailWindow when
// it loads (nullptr before it unloads). Everything is called on the program's one thread.
class MailWindow
{
public:
    virtual ~MailWindow() = default;
    virtual SocketControl& Winsock2() = 0;               // the socket control used only by the mail path
    virtual QTimer& mailTimer() = 0;                     // 1000 ms, disabled until the mail path enables it
    virtual void setMailStatus(const QString& text) = 0; // replaces the status bar's first panel
    virtual void enableTestMailButton() = 0;             // sets the preferences dialog's cmdSend enabled
    virtual void showPrefsModeless() = 0;                // loads the preferences dialog, shows it without waiting
};
