#pragma once

#include "destinationdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// "Add LAN / Local folder": adds a folder destination to the calling editor's list, or
// changes its selected row (chkNew 0). Opens with the preference txtLanFolder; the browse
// button picks a folder, starting at the one in the box; OK refuses a blank folder and a
// folder holding "~!~" or a line break. When the folder was chosen again here (picked, or
// typed other than it opened with) OK forgets the mount remembered for it (mountcheck),
// asking first when nothing is mounted there now; then it writes the row and unloads.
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
    // Shows folder in the box as the folder the dialog opened with.
    void showOpened(const QString& folder);
    // Whether the person chose the folder again here: picked it, or typed one other than the
    // box opened with.
    bool chosenAgain() const;
    // Whether folder may be written as it is now: nothing remembered for it is away, or the
    // person confirms that its backups then go onto the disk beneath the mount point.
    bool confirmedAway(const QByteArray& folder) const;

    QString m_opened;      // the folder the box opened with
    bool m_picked = false; // a folder was picked with the browse button
};
