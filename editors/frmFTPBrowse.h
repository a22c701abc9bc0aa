#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

class clsFtpClient;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeWidget;

// What the FTP destination dialog hands the browser: its fields as typed.
struct FtpBrowseRequest {
    QString host;
    QString port;
    QString user; // empty: anonymous login
    QString password;
    QString folder; // the folder to start in
    bool passive = false;
};

// The FTP folder browser: a modal window with its own FTP client that logs in with the
// destination dialog's values, lists the login folder and then the start folder, goes
// into folders (double click or Enter) and back up (the parent entry or Backspace), makes folders (frmFTPNewFolder) and
// gives back the chosen folder path. Driven only by the client's completion events: no step waits, so Cancel or the
// close box at any moment closes the connection (no further events) and the window is released later by the event loop,
// never under running code. Every client operation ends by the client's time-out at the latest; a failure shows the
// server's answer (or the client's error text) in the status bar.
class frmFTPBrowse : public QDialog
{
    Q_OBJECT

public:
    // The opener sets FtpBrowseRequested and calls this: shows the browser modally over
    // parent and returns the chosen folder, or nullopt when it was left by Cancel or the
    // close box (or FtpBrowseRequested was false). A folder chosen without a working
    // connection is the folder typed.
    static std::optional<QString> Browse(const FtpBrowseRequest& request, QWidget* parent = nullptr);
    // The load without the wait: the loaded window (not yet shown; the caller shows it),
    // or nullptr when it closed at once. Ok emits folderChosen.
    static frmFTPBrowse* Load(const FtpBrowseRequest& request, QWidget* parent = nullptr);
    // The one instance, loaded on first use.
    static frmFTPBrowse* instance();

    QString folderName; // the name the new-folder dialog gave back

    QLabel* Label1 = nullptr;
    QLabel* lblFolder = nullptr; // the folder listed
    QTreeWidget* ListView1 = nullptr;
    QPushButton* cmdMKDIR = nullptr;
    QPushButton* cmdSelect = nullptr;
    QPushButton* cmdCancel = nullptr;
    QStatusBar* stBar = nullptr;
    QTimer* Timer1 = nullptr;

    clsFtpClient* client() const { return mFTP; }         // for diagnostics and tests
    bool waiting() const { return m_step != Step::Idle; } // a client operation is under way

    void cmdMKDIR_Click();
    void cmdSelect_Click();
    void cmdCancel_Click();
    void ListView1_DblClick(); // also Enter on the current entry
    void goUp();               // Backspace: the parent folder

    // The close box and Escape: leave without a folder.
    void reject() override;

signals:
    void folderChosen(const QString& folder);

private:
    // What the browser waits for: the completion of one client operation.
    enum class Step {
        Idle,
        Connecting,     // Connect
        LoginListing,   // the listing of the login folder
        ChangingFolder, // CWD to a folder
        ReadingFolder,  // PWD after a change
        Listing,        // the listing of the current folder
        CreatingFolder, // MKD
    };

    explicit frmFTPBrowse(QWidget* parent = nullptr);
    void Form_Load(const FtpBrowseRequest& request);
    void Form_QueryUnload();
    void Form_Unload();
    void Timer1_Timer();
    void mFTP_OnConnect(int32_t status);
    void mFTP_OnSetCurrentDirectory(int32_t status);
    void mFTP_OnGetCurrentDirectory(int32_t status);
    void mFTP_OnCreateDirectory(int32_t status);
    void mFTP_OnEnumFiles(int32_t status);
    void mFTP_OnStateChange(int32_t sessionState);
    void mFTP_OnQuitSession(int32_t status);
    void mFTP_SessionProtocolMessage(const QString& message, int32_t type);

    void begin(Step step);
    void finish();
    void fail();
    void changeFolder(const QByteArray& target);
    void fillList();
    void unload();

    clsFtpClient* mFTP = nullptr;
    QString HostName;
    QString PortText;
    QByteArray UserName;
    QByteArray Password;
    QString StartFolder; // as typed
    bool UsePassive = false;
    bool IsConnected = false;

    Step m_step = Step::Idle;
    QString m_note;       // the status text of the last failure, shown until the next step
    QString m_errorReply; // the server's last refusal
};
