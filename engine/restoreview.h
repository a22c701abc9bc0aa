#pragma once

#include <QString>

// What the restore run needs of the window it runs in (frmRestoring). The defaults serve a
// run without windows: nothing is shown, no watchdog runs, and an existing file is never
// replaced (the overwrite question is answered No).
class RestoreRunView
{
public:
    virtual ~RestoreRunView() = default;

    // Replaces the whole status text.
    virtual void setStatus(const QString&) {}
    // An FTP connection attempt starts / has ended: the window's connect watchdog runs in
    // between and raises CancelRequested when the attempt takes too long.
    virtual void ftpConnectStarted() {}
    virtual void ftpConnectEnded() {}
    // Whether the last CancelRequested came from the connect watchdog (not from the user).
    virtual bool ftpConnectTimedOut() const { return false; }
    // The overwrite question about WarningFile (the Warning* values are filled): waits for
    // the answer and returns it (6 Yes, 7 No, 8 Yes to All, 9 No to All, 2 Cancel), or 0
    // when the restore was cancelled meanwhile.
    virtual int askOverwrite() { return 7; }
    // The run has reached its normal finish (not called at the cancel end); allRestored: every
    // chosen file was restored.
    virtual void finished(bool /*allRestored*/) {}
};
