#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;

// The folder window of a restore to a new location: takes the target folder (typed or
// browsed) and hands it with the chosen version on to the file-selection window.
class frmRestoreToNew : public QWidget
{
    Q_OBJECT

public:
    static frmRestoreToNew& instance(); // loads (Form_Load) on first use
    static bool isLoaded();
    void Unload(); // also switches the restore window's keep-in-front timer on

    void tbSearchFolder_ButtonClick();
    void cmdOK_Click();
    void cmdCancel_Click();

    // The chosen version, carried through the window (set by the versions window).
    QByteArray txtDetails;
    QByteArray txtType;
    QByteArray txtZip;
    QByteArray txtEnc;
    QByteArray txtBFPass;
    QByteArray txtArchive;    // the version line's stored archive path
    QByteArray txtVersionKey; // the version's key (its own file list)

    QLabel* lblFolder = nullptr;
    QLabel* lblSelect = nullptr;
    QLineEdit* txtnewFolder = nullptr;
    QToolBar* tbSearchFolder = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmRestoreToNew();
    void Form_Load();
};
