#pragma once

#include "destinationdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "Add FTP Destination": adds an FTP destination to the calling editor's list, or changes
// its selected row (chkNew 0). Opens with the default FTP preferences; OK refuses an empty
// host or port, a port that is no number from 1 to 65535 and a value holding "~!~" or a
// line break, writes the row (password scrambled), fills the FTP preferences that are
// still empty with its values, and unloads.
class frmAddFTP : public DestinationDialog
{
    Q_OBJECT

public:
    static frmAddFTP* instance();
    static void SetCaller(QWidget* frmName);
    // Fills the boxes from the caller's selected row.
    void LoadDetails();

    QLabel* lblInfo[5] {};
    QLineEdit* txtFTPHost = nullptr;
    QLineEdit* txtFTPPort = nullptr;
    QLineEdit* txtFTPUsername = nullptr;
    QLineEdit* txtFTPPassword = nullptr;
    QLineEdit* txtFTPFolder = nullptr;
    QCheckBox* chkFTPPassive = nullptr;
    QPushButton* cmdBrowse = nullptr; // "...": the FTP folder browser
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();
    // Opens the FTP folder browser with the boxes' values (refused without a host) and puts
    // the folder chosen there into txtFTPFolder.
    void cmdBrowse_Click();

private:
    void unload() override;
    explicit frmAddFTP(QWidget* parent = nullptr);
    void Form_Load();
    destinations::FtpFields fields() const;
};
