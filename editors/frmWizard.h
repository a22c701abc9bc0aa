#pragma once

#include "destinationdialog.h"
#include "timestampcaller.h"
#include "core/views.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;
class SchedulePage;
class SourceTree;

// The New Backup Set Wizard: seven pages walked with Back and Next. Leaving a page with
// Next checks it (pagerules::ValidateStep) and copies it into NewSet; Finish writes the set
// file (modGeneral::WriteProject, which takes the ticked sources through the wizard hook)
// and has the main window list and select the new set (EditorHost). A set that could not be
// written is not created: the wizard shows why and stays on its last page.
class frmWizard : public QDialog, public DestinationCaller, public TimestampCaller
{
    Q_OBJECT

public:
    // The single instance, loaded on first use after each unload; the main window shows it
    // modally.
    static frmWizard* instance();
    ~frmWizard() override;

    // Page 1
    QWidget* pctStep1 = nullptr;
    QLabel* SkinLabel10 = nullptr;
    QLabel* SkinLabel20 = nullptr;
    QLabel* SkinLabel21 = nullptr;
    QLineEdit* txtItemName = nullptr;
    QGroupBox* Frame1 = nullptr; // hidden: item type
    QRadioButton* optItemType[2] {};
    QGroupBox* Frame2 = nullptr; // hidden: full or incremental
    QRadioButton* optBackupType[2] {};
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
    QMenu* mnuNewDestination = nullptr;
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
    // Page 7
    QWidget* pctStep7 = nullptr;
    QLabel* SkinLabel13 = nullptr;
    QPlainTextEdit* txtReport = nullptr;
    // Navigation and state
    QPushButton* cmdBack = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* lblStep = nullptr; // hidden: the page on show, "1" to "7"
    bool PasswordsMatch = false;

    QTreeWidget* destinationList() override { return lvDestinations; }
    Labels timestampLabels() override;

    // Handlers
    void cmdNext_Click();
    void cmdBack_Click();
    void cmdCancel_Click();
    void HideSteps();
    bool ValidateStep();
    void optItemType_Click(int Index);
    void optBackupType_Click(int Index);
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
    int16_t GetDestinationType(int Index);
    void cmdAddNewDest_Click();
    void mnuLocalLANFolder_Click();
    void mnuFTPLocation_Click();
    void mnuEmailAddress_Click();
    void cmdDestDetails_Click();
    void cmdRemoveDest_Click();
    void cmdTimestampsSettings_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { cmdCancel_Click(); }

private:
    frmWizard();
    void Form_Load();
    void buildPage1();
    void buildPage2();
    void buildPage3();
    void buildPage4();
    void buildPage5();
    void buildPage7();
    void showStep(QWidget* page, const QString& caption);
    void copyStep(int step);
    void Finish();
    void unload();

    // What the store's writer reads of the source tree, registered while the wizard lives.
    class SourcesView : public WizardView
    {
    public:
        explicit SourcesView(frmWizard* wizard) : m_wizard(wizard) {}
        std::vector<SourceNode> tvBackupList() const override;

    private:
        frmWizard* m_wizard;
    };
    std::unique_ptr<SourcesView> m_view;
    bool m_unloaded = false;
};
