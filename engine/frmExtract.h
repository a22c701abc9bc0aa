#pragma once

#include "toolwindow.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The File Extractor: extracts every entry of a ZIP archive, with its folders, into a folder.
// Opened from the main window's Tools menu: frmExtract::instance().show() (modeless; an
// open window is shown again as it was).
class frmExtract : public ToolWindow
{
    Q_OBJECT

public:
    static frmExtract& instance(); // loads (Form_Load) on first use
    static bool isLoaded();
    void Unload() override;

    void Command1_Click(); // picks the archive and proposes the folder
    void Command2_Click(); // extracts

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr; // the archive
    QPushButton* Command1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text2 = nullptr; // the folder to extract into
    QPushButton* Command2 = nullptr;

private:
    frmExtract();
    void Form_Load();

    QString m_cd1FileName; // the file picker's last choice
};
