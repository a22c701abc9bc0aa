#pragma once

#include "destinationdialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Add email destination": adds an e-mail destination to the calling editor's list, or
// changes its selected row (chkNew 0). The preference txtEmailTo follows the address box
// at every change. "Send Test Message" starts the mail path's test mail to that address
// (one attempt at a time: the mail path refuses a test while another mail is under way).
// OK refuses a blank address and a value holding "~!~" or a line break.
class frmEmailAdd : public DestinationDialog
{
    Q_OBJECT

public:
    static frmEmailAdd* instance();
    static void SetCaller(QWidget* frmName);
    void LoadDetails();

    QLabel* Label1 = nullptr;
    QLineEdit* txtEmail = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtSub = nullptr;
    QLabel* Label3 = nullptr;          // hidden
    QPlainTextEdit* txtBody = nullptr; // hidden
    QPushButton* cmdSend = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void txtEmail_Change();
    void cmdSend_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void unload() override;
    explicit frmEmailAdd(QWidget* parent = nullptr);
    void Form_Load();
};
