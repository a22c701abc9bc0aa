#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// The notice shown (without being modal) when the main window hides in the tray: the
// program keeps running so that scheduled sets still run. Its two boxes only ever write
// "1" into the preferences chkNoShow and chkAlwaysExit; ticking the always-exit box and
// pressing Ok exits the program through the main window's close. One instance, loaded by
// instance(); unload() hides it and deletes it later.
class frmStillRunning : public QDialog
{
    Q_OBJECT

public:
    static frmStillRunning* instance(); // loads the notice (Form_Load) on first use; nullptr
                                        // when its load found chkAlwaysExit "1" and exited
    static frmStillRunning* loaded();   // the instance, or nullptr when not loaded
    static void unload();

    void cmdOK_Click();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QCheckBox* chkNoShow = nullptr;
    QCheckBox* chkAlwaysExit = nullptr;
    QPushButton* cmdOK = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmStillRunning();
    void Form_Load();
};
