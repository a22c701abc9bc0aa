#pragma once

#include "destinationdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// "Add LAN / Local folder": adds a folder destination to the calling editor's list, or
// changes its selected row (chkNew 0). Opens with the preference txtLanFolder; the
// browse button picks a folder; OK refuses a blank folder and a folder holding "~!~" or a
// line break, then forgets the mount remembered for the folder (mountcheck), writes the row
// and unloads.
class frmLanAdd : public DestinationDialog
{
    Q_OBJECT

public:
    // The single instance, loaded on first use after each unload.
    static frmLanAdd* instance();
    // Remembers the calling editor (kept across unloads).
    static void SetCaller(QWidget* frmName);
    // Fills the folder box from the caller's selected row.
    void LoadDetails();

    QLabel* lblInfo[2] {};
    QLineEdit* txtFolderBackup = nullptr;
    QToolButton* tbSearchFolder = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void tbSearchFolder_ButtonClick();
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void unload() override;
    explicit frmLanAdd(QWidget* parent = nullptr);
    void Form_Load();
};
