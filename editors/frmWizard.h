#pragma once

#include "core/views.h"
#include "editorpages.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The New Backup Set Wizard: seven pages walked with Back and Next; pages 2 to 6 are the
// editors' shared pages (EditorPages). Leaving a page with
// Next checks it (pagerules::ValidateStep) and copies it into NewSet; Finish writes the set
// file (modGeneral::WriteProject, which takes the ticked sources through the wizard hook)
// and has the main window list and select the new set (EditorHost). A set that could not be
// written is not created: the wizard shows why and stays on its last page.
class frmWizard : public QDialog, public EditorPages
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
    // Page 7
    QWidget* pctStep7 = nullptr;
    QLabel* SkinLabel13 = nullptr;
    QPlainTextEdit* txtReport = nullptr;
    // Navigation and state
    QPushButton* cmdBack = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* lblStep = nullptr; // hidden: the page on show, "1" to "7"

    // Handlers
    void cmdNext_Click();
    void cmdBack_Click();
    void cmdCancel_Click();
    void HideSteps();
    bool ValidateStep();
    void optItemType_Click(int Index);
    void optBackupType_Click(int Index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { cmdCancel_Click(); }

private:
    frmWizard();
    void Form_Load();
    void buildPage1();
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
};
