#pragma once

#include "core/views.h"
#include "destinationdialog.h"
#include "pagerules.h"
#include "timestampcaller.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <cstdint>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class SchedulePage;
class SourceTree;

// The pages both backup-set editors carry under the same names: sources and masks
// (pctStep2), destinations and rotation (pctStep3), timestamps with the seven hidden
// timestamp labels (pctStep4), compression and encryption (pctStep5) and the schedule
// (pctStep6), with their handlers. The wizard and the settings dialog derive from it next to
// QDialog; the pages are built as children of that window, and the destination and
// timestamp dialogs reach the window as their caller. Where the two editors differ (the
// add-destination menu's name, the missing-mail-settings box, the schedule's day lists,
// chkToFolders' caption) the editor given at construction decides.
class EditorPages : public DestinationCaller, public TimestampCaller
{
public:
    // Page 2
    QWidget* pctStep2 = nullptr;
    QLabel* SkinLabel6 = nullptr;
    QLabel* SkinLabel7 = nullptr;
    SourceTree* tvBackupList = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    QMenu* mnuSelectSource = nullptr;
    QAction* mnuFolder = nullptr;
    QAction* mnuFiles = nullptr;
    QLabel* SkinLabel8 = nullptr;
    QLineEdit* txtIncludeMasks = nullptr;
    QLabel* SkinLabel9 = nullptr;
    QLineEdit* txtExcludeMasks = nullptr;
    QLabel* SkinLabel19 = nullptr;
    QCheckBox* chkToFolders = nullptr; // hidden, ticked
    // Page 3
    QWidget* pctStep3 = nullptr;
    QLabel* SkinLabel5 = nullptr;
    QTreeWidget* lvDestinations = nullptr;
    QPushButton* cmdAddNewDest = nullptr;
    QPushButton* cmdDestDetails = nullptr;
    QPushButton* cmdRemoveDest = nullptr;
    QMenu* mnuNewDestination = nullptr; // "mnuSelectDest" in the settings dialog
    QAction* mnuLocalLANFolder = nullptr;
    QAction* mnuFTPLocation = nullptr;
    QAction* mnuEmailAddress = nullptr;
    QGroupBox* Frame9 = nullptr;
    QRadioButton* optRotation[2] {};
    // Page 4
    QWidget* pctStep4 = nullptr;
    QLabel* SkinLabel18 = nullptr;
    QCheckBox* chkTimestamps = nullptr;
    QPushButton* cmdTimestampsSettings = nullptr;
    QLabel* lblTSAccurancy = nullptr;
    QLabel* lblTSFormat = nullptr;
    QLabel* lblTSFormatIndex = nullptr;
    QLabel* lblTSDelete = nullptr;
    QLabel* lblTSDeleteParam0 = nullptr;
    QLabel* lblTSDeleteParam1 = nullptr;
    QLabel* lblTSDeleteParam2 = nullptr;
    // Page 5
    QWidget* pctStep5 = nullptr;
    QLabel* SkinLabel4 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QRadioButton* optCompressionType[3] {};
    QLabel* SkinLabel14 = nullptr;
    QLineEdit* txtZIPName = nullptr;
    QGroupBox* Frame5 = nullptr;
    QLabel* SkinLabel15 = nullptr;
    QComboBox* cmbProtection = nullptr;
    QLabel* SkinLabel16 = nullptr;
    QLineEdit* txtBFPassword = nullptr;
    QLabel* SkinLabel17 = nullptr;
    QLineEdit* txtBFConfirmation = nullptr;
    QLabel* lblPasswordMatch = nullptr;
    // Page 6
    SchedulePage* pctStep6 = nullptr;
    bool PasswordsMatch = false;

    QTreeWidget* destinationList() override { return lvDestinations; }
    QByteArrayList sourcePaths() const override;
    Labels timestampLabels() override;

    // Page handlers
    void chkTimestamps_Click();
    void cmbProtection_Click();
    void optCompressionType_Click(int Index);
    void ValidatePassword();
    void cmdAdd_Click();
    void mnuFiles_Click();
    void mnuFolder_Click();
    void tvBackupList_OLEDragDrop(const QList<QUrl>& files);
    void tvBackupList_NodeCheck(QTreeWidgetItem* Node);
    void cmdRemove_Click();
    // Adds one source unless it would be the same as, inside or around a listed one.
    void StickIconOntoListView(const QByteArray& strFile);
    // The kind of row Index (from 1), or of the selected row for -1 (-1 when none is).
    int16_t GetDestinationType(int Index);
    void cmdAddNewDest_Click();
    void mnuLocalLANFolder_Click();
    void mnuFTPLocation_Click();
    void mnuEmailAddress_Click();
    void cmdDestDetails_Click();
    void cmdRemoveDest_Click();
    void cmdTimestampsSettings_Click();

    // Lists each path as a ticked source, with its icon (the unknown-item picture for a path
    // the file system cannot describe, the no-answer picture for one whose disk or share did
    // not answer), and selects the last; no check against the listed ones.
    void addSourceNodes(const QByteArrayList& paths);
    // The source tree's nodes in order: path bytes and tick.
    std::vector<SourceNode> sourceNodes() const;

protected:
    EditorPages(QDialog* window, pagerules::Editor editor);
    ~EditorPages() override = default;
    // Builds pages 2 to 6 into the window, each hidden behind the others' place.
    void buildPages();
    // What the page check reads of pages 2 to 6 (the wizard adds its name page).
    pagerules::PageValues pageValues() const;
    // The page check of page step: shows the refusal's message (exclamation, AppTitle) and
    // answers false, or answers true (noting PasswordsMatch after page 5 with encryption).
    bool checkStep(int step, const pagerules::PageValues& values);
    // The text boxes' handlers: select-all on focus, the archive-name box's blank and
    // leaving rules. The window's eventFilter calls it first; true when the event was used.
    bool filterEditEvent(QObject* watched, QEvent* event);

    // The one-off start the set was loaded with (the settings dialog); the page check lets
    // it pass even when it lies in the past, since the set may have run at it.
    QDateTime m_storedOneOff;
    // The sources the person added (each path as added), in order: a source added again
    // starts with no disk remembered.
    QByteArrayList m_addedSources;

private:
    void buildPage2();
    void buildPage3();
    void buildPage4();
    void buildPage5();

    QDialog* m_window;
    pagerules::Editor m_editor;
};
