/*
 * Leads the user through seven pages that describe a new backup set and then has it written. The
 * hidden lblStep holds the current step, 1 to 7, and steers the rest: Next validates that page,
 * shows the following one, copies the page left behind into the global NewSet and raises the
 * number, while Back only shows the earlier page and lowers it. On page 7 Next turns into Finish.
 * The ticked sources are not copied by copyStep but fetched from the live tree through a view, so
 * the wizard has to stay loaded until the writing is done.
 */
#include "frmWizard.h"

#include "SchedulePage.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/views.h"
#include "editorhost.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "pagerules.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "skinstep.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace namedcontrols;

namespace {

gui::SingleWindow<frmWizard> s_window;

void setStepLabel(QLabel* lblStep, int step)
{
    lblStep->setText(QString::number(step));
}

// Reads a label as a 16-bit number and falls back to previous when it is not one or does not fit:
// " 12 " gives 12, while "abc" and "40000" (above 32767) leave the earlier value.
int16_t labelNumber(const QLabel* label, int16_t previous)
{
    bool ok = false;
    const int value = label->text().trimmed().toInt(&ok);
    return ok && value >= INT16_MIN && value <= INT16_MAX ? int16_t(value) : previous;
}

QByteArray bytes(const QLineEdit* edit)
{
    return edit->text().toUtf8();
}

} // namespace

frmWizard* frmWizard::instance()
{
    return s_window.instance([] { return new frmWizard; });
}

// The pages are built before the layout lists them, and Form_Load comes last because it uses the
// pages as well as cmdBack.
frmWizard::frmWizard() : EditorPages(this, pagerules::Editor::Wizard)
{
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("New Item Wizard - Step 1: Choose Item Type"));
    setModal(true);
    setMinimumSize(620, 460);

    buildPage1();
    buildPages();
    buildPage7();

    lblStep = makeLabel(QStringLiteral("lblStep"), QStringLiteral("1"), this);
    lblStep->hide();
    cmdBack = makeButton(QStringLiteral("cmdBack"), QStringLiteral("Back"), this);
    cmdNext = makeButton(QStringLiteral("cmdNext"), QStringLiteral("Next"), this);
    cmdCancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), this);
    cmdNext->setDefault(true);

    auto* pages = new QVBoxLayout;
    // The seven pages share one layout and hidden ones take no room, so showing a single page
    // swaps it in place.
    for (QWidget* page :
        { pctStep1, pctStep2, pctStep3, pctStep4, pctStep5, static_cast<QWidget*>(pctStep6), pctStep7 })
        pages->addWidget(page, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdBack);
    buttons->addWidget(cmdNext);
    buttons->addSpacing(12);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pages, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(cmdNext, &QPushButton::clicked, this, &frmWizard::cmdNext_Click);
    connect(cmdBack, &QPushButton::clicked, this, &frmWizard::cmdBack_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmWizard::cmdCancel_Click);

    // The store's writer reads the ticked sources through the wizard's view.
    m_view = std::make_unique<SourcesView>(this);
    // The registry gets a plain pointer to an object this wizard owns, so the entry has to be
    // cleared before m_view goes; unload and the destructor both see to that.
    views::setWizard(m_view.get());
    Form_Load();
}

// Clears the entry only while it is this wizard's own, so a view registered since by another
// wizard stays. The body runs before the member m_view is destroyed, so the entry is gone before
// its object is.
frmWizard::~frmWizard()
{
    if (views::wizard() == m_view.get())
        views::setWizard(nullptr);
}

// Reads the tree at the moment of asking, so it gives the sources as ticked now, not as they were
// when page 2 was left.
std::vector<SourceNode> frmWizard::SourcesView::tvBackupList() const
{
    return m_wizard->sourceNodes();
}

// Builds the name page together with the item and backup type choices, which stay hidden. Hidden
// buttons still count, because copyStep reads their checked state.
void frmWizard::buildPage1()
{
    pctStep1 = makePage(QStringLiteral("pctStep1"), this);
    SkinLabel10 = makeLabel(QStringLiteral("SkinLabel10"),
        QStringLiteral("Welcome to the New Item Wizard. It will help you set up a new backup item with step-by-step "
                       "instructions."),
        pctStep1);
    SkinLabel20 = makeLabel(QStringLiteral("SkinLabel20"),
        QStringLiteral(
            "This software organizes data into items.  To backup or restore your data, you need to create an item "
            "defining which files to operate with, where to transfer them, and when to update the content."),
        pctStep1);
    SkinLabel21 = makeLabel(QStringLiteral("SkinLabel21"), QStringLiteral("Enter a name for your new item:"), pctStep1);
    txtItemName = makeEdit(QStringLiteral("txtItemName"), pctStep1);
    // Form_Load replaces this text; it remains when no default name can be worked out.
    txtItemName->setText(QStringLiteral("New Item"));
    txtItemName->setToolTip(QStringLiteral("Enter a non-empty unique name for your item"));
    // A set name is one line of the set list: a pasted line break is refused at once.
    txtItemName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\r\\n]*")), txtItemName));
    SkinLabel21->setBuddy(txtItemName);

    Frame1 = new QGroupBox(QStringLiteral("Select item type"), pctStep1);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    optItemType[0] = new QRadioButton(QStringLiteral("Back&up Item"), Frame1);
    optItemType[1] = new QRadioButton(QStringLiteral("&Restore Item"), Frame1);
    Frame2 = new QGroupBox(QStringLiteral("Full or Incremental Backup"), pctStep1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    optBackupType[0] = new QRadioButton(QStringLiteral("F&ull Backup"), Frame2);
    optBackupType[1] = new QRadioButton(QStringLiteral("&Incremental Backup"), Frame2);
    // The design selection, made before the handlers are connected.
    optItemType[0]->setChecked(true);
    optBackupType[0]->setChecked(true);
    for (int i = 0; i < 2; ++i) {
        optItemType[i]->setObjectName(QStringLiteral("optItemType_%1").arg(i));
        optBackupType[i]->setObjectName(QStringLiteral("optBackupType_%1").arg(i));
        connect(optItemType[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optItemType_Click(i);
        });
        // This handler writes to the global NewSet, so connecting it after the default selection
        // keeps building the page from changing that record.
        connect(optBackupType[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optBackupType_Click(i);
        });
    }
    // With these choices out of sight the selection above stands, and copyStep stores 0 for both
    // ItemType and BackupType.
    optItemType[1]->hide();
    Frame1->hide();
    Frame2->hide();

    auto* layout = new QVBoxLayout(pctStep1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SkinLabel10);
    layout->addSpacing(8);
    layout->addWidget(SkinLabel20);
    layout->addSpacing(16);
    layout->addWidget(SkinLabel21);
    layout->addWidget(txtItemName);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    layout->addStretch();
    // Sends the box's events to eventFilter, which offers them to filterEditEvent first.
    txtItemName->installEventFilter(this);
}

// The report box is for reading only: cmdNext_Click fills it on arrival at page 7, and copyStep
// takes nothing from it.
void frmWizard::buildPage7()
{
    pctStep7 = makePage(QStringLiteral("pctStep7"), this);
    SkinLabel13 = makeLabel(QStringLiteral("SkinLabel13"),
        QStringLiteral(
            "You have set all properties of the new item. Push 'Finish' button to create the item, or 'Back' button "
            "to change properties."),
        pctStep7);
    txtReport = new QPlainTextEdit(pctStep7);
    txtReport->setObjectName(QStringLiteral("txtReport"));
    txtReport->setReadOnly(true);
    txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtReport->setFont(QFont(QStringLiteral("Monospace")));
    auto* layout = new QVBoxLayout(pctStep7);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SkinLabel13);
    layout->addWidget(txtReport, 1);
}

// Sets the starting values and shows page 1. cmbProtection_Click is called outright because
// setCurrentIndex emits nothing when the index is already 0.
void frmWizard::Form_Load()
{
    HideSteps();
    cmbProtection->setCurrentIndex(0);
    cmbProtection_Click();
    ValidatePassword();
    // If finding the data folder or the name throws, setText is never reached: the text from
    // buildPage1 stays and the wizard still opens.
    modErrHandler::Guard("frmWizard.Form_Load()", {},
        [&] { txtItemName->setText(pagerules::DefaultSetName(platform::baseSubFolder("data"))); });
    // One start value is split over both fields, so the date and the time belong to the same
    // moment, even around midnight.
    const QDateTime start = schedule::DefaultStart(platform::Clock::instance().now());
    pctStep6->dtDate->setDate(start.date());
    pctStep6->dtTime->setTime(start.time());
    pctStep6->FillDayLists();
    cmdBack->setEnabled(false);
    editors::SkinStep(this);
    pctStep1->show();
}

void frmWizard::HideSteps()
{
    for (QWidget* page :
        { pctStep1, pctStep2, pctStep3, pctStep4, pctStep5, static_cast<QWidget*>(pctStep6), pctStep7 })
        page->hide();
}

// Hides nothing itself. The caller has to hide the page on show, or two pages would share the
// space.
void frmWizard::showStep(QWidget* page, const QString& caption)
{
    setWindowTitle(caption);
    page->show();
}

// Adds the typed name and the data folder to the shared page values, then has the step named by
// lblStep checked.
bool frmWizard::ValidateStep()
{
    pagerules::PageValues values = pageValues();
    values.itemName = txtItemName->text();
    try {
        values.dataFolder = platform::baseSubFolder("data");
    } catch (const std::exception&) {
        // No data folder: no set file can clash with the name; writing will report it.
    }
    return checkStep(lblStep->text().toInt(), values);
}

// Copies one page into NewSet as Next leaves it, so the record fills up step by step. Going back
// erases nothing; passing a page again with Next overwrites the fields of that page.
void frmWizard::copyStep(int step)
{
    BackupSetRecord& s = NewSet;
    switch (step) {
    case 1:
        s.ItemName = bytes(txtItemName);
        // 1 needs the restore option checked and the backup option unchecked; any other state,
        // none checked included, gives 0.
        s.ItemType = optItemType[1]->isChecked() && !optItemType[0]->isChecked() ? 1 : 0;
        break;
    case 2:
        s.Exclude = bytes(txtExcludeMasks);
        s.ExcludeFolders = chkToFolders->isChecked();
        s.Include = bytes(txtIncludeMasks);
        break;
    case 3: {
        // Dest() counts from 1 and the list from 0: three rows fill Dest(1) to Dest(3) from items
        // 0 to 2. Rows beyond kMaxDestinations are not copied, and DestCount holds the capped
        // number, so it never promises more entries than were filled.
        const int rows = std::min(lvDestinations->topLevelItemCount(), int(BackupSetRecord::kMaxDestinations));
        s.DestCount = int16_t(rows);
        for (int i = 1; i <= rows; ++i)
            s.Dest(i) = destinations::ToDestination(destinationrows::RowOf(lvDestinations->topLevelItem(i - 1)));
        // The record counts this choice from 1, the buttons from 0: button 0 is stored as 1,
        // otherwise the value is 2.
        s.RotationType = optRotation[0]->isChecked() ? 1 : 2;
        break;
    }
    case 4:
        s.BackupType = optBackupType[1]->isChecked() && !optBackupType[0]->isChecked() ? 1 : 0;
        s.UseTimeStamp = chkTimestamps->isChecked();
        // These values come from label texts. One that is not a number keeps what the record held
        // instead of turning into 0.
        s.Accurancy = labelNumber(lblTSAccurancy, s.Accurancy);
        s.FormatIndex = labelNumber(lblTSFormatIndex, s.FormatIndex);
        s.DeleteBackups = labelNumber(lblTSDelete, s.DeleteBackups);
        s.KeepVersions = labelNumber(lblTSDeleteParam0, s.KeepVersions);
        s.KeepQuantity = labelNumber(lblTSDeleteParam1, s.KeepQuantity);
        s.KeepPeriodAccurancy = labelNumber(lblTSDeleteParam2, s.KeepPeriodAccurancy);
        s.TimeStampFormat = lblTSFormat->text().toUtf8();
        break;
    case 5:
        for (int i = 0; i < 3; ++i) {
            // If no option is checked, Compression keeps its earlier value.
            if (optCompressionType[i]->isChecked()) {
                s.Compression = int16_t(i);
                break;
            }
        }
        s.ProtectData = int16_t(cmbProtection->currentIndex());
        // With protection at index 0 the password is dropped even if text is still in the box, so
        // an unused one does not reach the record.
        s.BFPassword = s.ProtectData != 0 ? bytes(txtBFPassword) : QByteArray();
        s.ZIPName = bytes(txtZIPName);
        s.Quality = "5";
        break;
    case 6: schedule::EncodeWizard(pctStep6->state(), s); break;
    default: break;
    }
}

// step is read once, as it names both the page to copy and the number to raise; lblStep moves only
// at the very end. From step 3, page 4 is shown, page 3 is copied and the label becomes 4.
void frmWizard::cmdNext_Click()
{
    if (!ValidateStep())
        return;
    const int step = lblStep->text().toInt();
    // Page 7 has no successor. Branching off before HideSteps keeps it visible if writing fails.
    if (step == 7) {
        Finish();
        return;
    }
    HideSteps();
    switch (step) {
    case 1:
        showStep(pctStep2, QStringLiteral("New Backup Set Wizard - Step 2: Choose Backup Files"));
        cmdBack->setEnabled(true);
        cmdAdd->setFocus();
        break;
    case 2: showStep(pctStep3, QStringLiteral("New Backup Set Wizard - Step 3: Select Backup Destination")); break;
    case 3: showStep(pctStep4, QStringLiteral("New Backup Set Wizard - Step 4: Timestamps")); break;
    case 4:
        showStep(pctStep5, QStringLiteral("New Backup Set Wizard - Step 5: Compression and Encryption"));
        // Only an empty box gets the default, so a name the user typed survives going back and
        // forth.
        if (txtZIPName->text().isEmpty())
            txtZIPName->setText(pagerules::DefaultZipName(txtItemName->text()));
        break;
    case 5: showStep(pctStep6, QStringLiteral("New Backup Set Wizard - Step 6: Scheduling")); break;
    case 6:
        showStep(pctStep7, QStringLiteral("New Backup Set Wizard - Step 7: Complete!"));
        cmdNext->setText(QStringLiteral("Finish"));
        txtReport->setPlainText(pagerules::SummaryText(NewSet));
        break;
    default: return;
    }
    copyStep(step);
    setStepLabel(lblStep, step + 1);
}

// Has the set written and closes the wizard only on success. After a failure the message is shown
// and the wizard stays on page 7, so the user can go back and change something or press Finish
// again.
void frmWizard::Finish()
{
    QString failure;
    const bool written = modErrHandler::Guard("frmWizard.cmdNext_Click()", {}, [&] {
        try {
            modGeneral::WriteProject();
        } catch (...) {
            // The text is noted before the rethrow, and the rethrow is what lets Guard answer
            // false.
            modErrHandler::SetErrFromCurrentException();
            failure = Err.Description;
            throw;
        }
    });
    if (!written) {
        platform::MsgBox(QStringLiteral("The backup set could not be created.\r\n\r\n") + failure,
            platform::vbExclamation | platform::vbOKOnly, AppTitle);
        return;
    }
    // Copied before the host is called, because NewSet is global and the name is needed again
    // after the reload. The reload has to come first, or the list would not yet hold the set to
    // select.
    const QByteArray name = NewSet.ItemName;
    if (EditorHost* host = editors::host()) {
        host->LoadBackupSets();
        host->SelectSetByName(name);
    }
    unload();
}

// Checks nothing, so an incomplete page can be left backwards. Nothing is copied either: the
// widgets keep what was entered, and NewSet keeps what Next stored last.
void frmWizard::cmdBack_Click()
{
    // optItemType_Click can disable Next, so it is enabled again on the way back.
    cmdNext->setEnabled(true);
    const int step = lblStep->text().toInt();
    switch (step) {
    case 2:
        pctStep2->hide();
        showStep(pctStep1, QStringLiteral("New Backup Set Wizard - Step 1: Name Your Backup"));
        cmdBack->setEnabled(false);
        txtItemName->setFocus();
        break;
    case 3:
        pctStep3->hide();
        showStep(pctStep2, QStringLiteral("New Backup Set Wizard - Step 2: Choose Backup Files"));
        cmdAdd->setFocus();
        break;
    case 4:
        pctStep4->hide();
        showStep(pctStep3, QStringLiteral("New Backup Set Wizard - Step 3: Select Backup Destination"));
        break;
    case 5:
        pctStep5->hide();
        showStep(pctStep4, QStringLiteral("New Backup Set Wizard - Step 4: Timestamps"));
        break;
    case 6:
        pctStep6->hide();
        showStep(pctStep5, QStringLiteral("New Backup Set Wizard - Step 5: Compression and Encryption"));
        // Puts the focus on the checked compression option, so the keyboard starts from the
        // present choice.
        for (QRadioButton* option : optCompressionType) {
            if (option->isChecked())
                option->setFocus();
        }
        break;
    case 7:
        pctStep7->hide();
        showStep(pctStep6, QStringLiteral("New Backup Set Wizard - Step 6: Scheduling"));
        // Takes back the Finish caption set on arrival at page 7.
        cmdNext->setText(QStringLiteral("Next >"));
        break;
    default: return;
    }
    setStepLabel(lblStep, step - 1);
}

void frmWizard::cmdCancel_Click()
{
    unload();
}

void frmWizard::unload()
{
    // The same test as in the destructor: whichever runs first clears the entry, and the other
    // then finds nothing of its own to clear.
    s_window.unload(this, [](frmWizard& window) {
        if (views::wizard() == window.m_view.get())
            views::setWizard(nullptr);
    });
}

// Index 0, the backup item, lets the user go on; choosing the restore item blocks Next.
void frmWizard::optItemType_Click(int Index)
{
    cmdNext->setEnabled(Index == 0);
}

// Stored at once, on the click; copyStep later derives BackupType from the same two buttons, so
// both fields follow one choice.
void frmWizard::optBackupType_Click(int Index)
{
    NewSet.Incremental = Index == 1;
}

// An event that filterEditEvent takes stops here; the others reach QDialog as usual.
bool frmWizard::eventFilter(QObject* watched, QEvent* event)
{
    return filterEditEvent(watched, event) || QDialog::eventFilter(watched, event);
}
