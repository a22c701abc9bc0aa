#pragma once

#include "editorpages.h"
#include "setsettings.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabBar;

// "Backup Item properties - <set name>": changes an existing backup set in the editors' shared pages,
// shown as five tabs. The dialog is modeless. It is filled once per load from the set that
// is loaded when it opens, and it keeps that set's name: Apply (and OK) write that set's
// file only, whatever the main window loads meanwhile. Apply re-reads the file and has the
// set file's writer change only what the dialog owns, so what a run wrote into it since
// (statistics, versions and their marks, the last run's file dates) and every section or
// line the dialog does not know stay, and a value it did not change goes back as the file
// held it. It is refused with a message while a run, restore or pruning holds the one run
// guard, and for a set whose name pagerules::NameRefusal refuses (such a set could never
// record a run); a failed save is shown and leaves the dialog open with the user's edits.
class frmSettings : public QDialog, public EditorPages
{
    Q_OBJECT

public:
    // Opens the dialog for the set loaded now (CurrentSet, globalfiles) without waiting. The
    // first call after an unload loads and fills it; while it is open a call only brings it
    // to the front. Returns the dialog, or nullptr when the set holds a value the pages
    // cannot show (the user was told which; nothing opens).
    static frmSettings* Open(QWidget* parent = nullptr);
    // The open dialog, or nullptr.
    static frmSettings* loaded();
    // Closes the open dialog without writing anything (the main window's exit); nothing
    // happens when none is open.
    static void Unload();
    ~frmSettings() override;

    QTabBar* TSMenu = nullptr;
    QWidget* pctStep1 = nullptr; // never shown: holds the backup type
    QGroupBox* Frame2 = nullptr;
    QRadioButton* optBackupType[2] {};
    QLabel* lblStep = nullptr; // hidden: the page on show, "2" to "6"
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr; // hidden, enabled

    // The name of the set the dialog edits (its file's name without ".sbd").
    QByteArray setName() const { return m_setName; }

    bool ValidateStep();
    void HideSteps();
    void TSMenu_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdApply_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { cmdCancel_Click(); }

private:
    frmSettings(QWidget* parent);
    void Form_Load();
    // The first activation: fills the pages from the loaded set; false when refused.
    bool Form_Activate();
    void showPages(const setsettings::Pages& pages);
    setsettings::Pages readPages() const;
    bool Apply();
    void unload();

    QByteArray m_setName;
    bool m_filled = false;
    int m_shownTab = 0;
};
