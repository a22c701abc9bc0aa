#pragma once

#include "toolwindow.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The File Decryptor: turns an encrypted ".bf" file back into the file it was made from,
// written beside it under the name without ".bf". Opened from the main window's Tools menu:
// frmDecrypt::instance().show() (modeless; an open window is shown again as it was).
class frmDecrypt : public ToolWindow
{
    Q_OBJECT

public:
    static frmDecrypt& instance(); // loads (Form_Load) on first use
    static bool isLoaded();
    void Unload() override;

    void Command1_Click(); // picks the file
    void Command2_Click(); // decrypts

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr; // the ".bf" file
    QPushButton* Command1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text3 = nullptr; // the password
    QPushButton* Command2 = nullptr;

private:
    frmDecrypt();
    void Form_Load();

    QString m_cd1FileName; // the file picker's last choice
};
