#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "General Preferences": the program-wide preferences (mail server, default FTP and
// folder destination values, start-up, logging and exit options), each bound to its value
// of the preferences store (modSettings, section "Settings"). There is no OK or Cancel:
// a check box is stored when it is clicked, a text box once per change — when the user
// leaves it or presses Enter, before a test mail, and when the window closes — and only
// when its text differs from what the store holds. The two passwords are stored scrambled
// and shown in clear. Loading and re-showing fill the controls from the store and write
// nothing. One instance: instance() loads it, unload() (also the close box) stores what is
// pending, hides it and deletes it once control returns.
class frmPrefs2 : public QDialog
{
    Q_OBJECT

public:
    static frmPrefs2* instance(); // loads the dialog on first use, without showing it
    static frmPrefs2* loaded();   // the instance, or nullptr when not loaded
    static void unload();

    // Shows the dialog without waiting (loading it first), and brings it to the front.
    static void ShowModeless();
    // Shows the dialog modally and returns once the user has closed it.
    static void ShowModal();
    // Sets cmdSend enabled when the dialog is loaded; loads nothing.
    static void EnableTestButton();

    QGroupBox* fraEmail = nullptr;
    QLabel* lblServer = nullptr;
    QLineEdit* txtServer = nullptr;
    QLabel* lblPort = nullptr;
    QLineEdit* txtPort = nullptr;
    QLabel* lblEmailFrom = nullptr;
    QLineEdit* txtEmailFrom = nullptr;
    QLabel* lblEmailTo = nullptr;
    QLineEdit* txtEmailTo = nullptr;
    QLabel* lblUsername = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLabel* lblPassword2 = nullptr;
    QLineEdit* txtPassword2 = nullptr;
    QCheckBox* chkAuth = nullptr;
    QCheckBox* chkAttachment = nullptr; // hidden, ticked, never read or stored
    QPushButton* cmdSend = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;

    QGroupBox* fraFTP = nullptr;
    QLineEdit* txtFTPHost = nullptr;
    QLineEdit* txtFTPFolder = nullptr;
    QLineEdit* txtFTPPort = nullptr;
    QLineEdit* txtFTPUsername = nullptr;
    QLineEdit* txtFTPPassword = nullptr;

    QGroupBox* fraLan = nullptr;
    QLineEdit* txtLanFolder = nullptr;
    QPushButton* cmdBrowse = nullptr;

    QGroupBox* fraStartup = nullptr;
    QCheckBox* chkRunAtStart = nullptr;
    QCheckBox* chkMin = nullptr;
    QCheckBox* chkSplash = nullptr;

    QGroupBox* fraMisc = nullptr;
    QCheckBox* chkNoShow = nullptr;
    QCheckBox* chkLog = nullptr;
    QCheckBox* chkAlwaysExit = nullptr;

    void txtServer_Change();
    void txtPort_Change();
    void txtEmailFrom_Change();
    void txtEmailTo_Change();
    void txtUsername_Change();
    void txtPassword2_Change();
    void txtFTPHost_Change();
    void txtFTPPort_Change();
    void txtFTPUsername_Change();
    void txtFTPPassword_Change();
    void txtFTPFolder_Change();
    void txtLanFolder_Change();

    void chkAuth_Click();
    void chkSplash_Click();
    void chkMin_Click();
    void chkLog_Click();
    void chkNoShow_Click();
    void chkAlwaysExit_Click();
    void chkRunAtStart_Click();

    void cmdBrowse_Click();
    void cmdSend_Click();

    void reject() override; // Escape closes the window like its close box

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmPrefs2(QWidget* parent = nullptr);
    void Form_Load();
    void FillFromStore();
    void StoreText(QLineEdit* field);
    void StoreAllTexts();
    void StoreCheck(QCheckBox* box);
    void SetRunAtStart();

    QLineEdit* addField(const char* name, const QString& toolTip = QString());
    QCheckBox* addCheck(const char* name, const QString& caption);

    // The text each text box held when it was last filled from or written to the store.
    QHash<QLineEdit*, QString> m_stored;
};
