/*
 * Edits one stored backup set in five tabs. Open raises the dialog already loaded or builds a new
 * one; Form_Activate then turns the global CurrentSet into a setsettings::Pages value, which
 * showPages spreads over the widgets. readPages gathers the same kind of value back, and Apply
 * merges it into the set's file while holding the run guard. Two values track the page on show and
 * must move together: m_shownTab counts from 0, the hidden lblStep from 2. Validation goes by
 * lblStep, so it has to run before that label moves on to another page.
 */
#include "frmSettings.h"

#include "SchedulePage.h"
#include "core/globals.h"
#include "core/modEncrypt.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/setfilewriter.h"
#include "core/views.h"
#include "editorhost.h"
#include "engine/sourcemounts.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "skinstep.h"
#include "sourcetree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace namedcontrols;

namespace {

gui::SingleWindow<frmSettings> s_window;

const char* const kTabs[] = { "Backup Files", "Backup Locations", "Timestamps", "ZIP and Encryption", "Scheduling" };

// Index of the checked button in an option array, taken by reference so that N comes from its
// declared size. With nothing checked the answer is 0, the same as for the first button.
template <size_t N>
int firstChecked(QRadioButton* const (&options)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (options[i]->isChecked())
            return int(i);
    }
    return 0;
}

// Runs body under the error handler; the description of a failure goes into failure.
bool guarded(const char* signature, QString& failure, const std::function<void()>& body)
{
    // The rethrow lets Guard see the failure too and answer false; swallowing it after noting the
    // text would make a failed body look like a success.
    return modErrHandler::Guard(signature, {}, [&] {
        try {
            body();
        } catch (...) {
            modErrHandler::SetErrFromCurrentException();
            failure = Err.Description;
            throw;
        }
    });
}

} // namespace

frmSettings* frmSettings::Open(QWidget* parent)
{
    // An open dialog keeps its set and its edits: it is neither refilled nor switched to the set
    // loaded now.
    if (frmSettings* open = loaded()) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // Form_Activate is handed over as the filling step. When it refuses the set it has already
    // unloaded the dialog, so the null answer is passed on and the window is not touched again.
    frmSettings* dialog = s_window.instance([parent] { return new frmSettings(parent); }, &frmSettings::Form_Activate);
    if (!dialog)
        return nullptr;
    dialog->show();
    dialog->activateWindow();
    return dialog;
}

frmSettings* frmSettings::loaded()
{
    return s_window.loaded();
}

void frmSettings::Unload()
{
    if (frmSettings* dialog = loaded())
        dialog->unload();
}

// Creates the widgets only; the set's values come later, through Form_Activate. The connections
// and Form_Load stand last because they use the tabs, pages and labels created above them.
frmSettings::frmSettings(QWidget* parent) : QDialog(parent), EditorPages(this, pagerules::Editor::Settings)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Backup Item properties"));
    setModal(false);
    setMinimumSize(620, 460);

    TSMenu = new QTabBar(this);
    TSMenu->setObjectName(QStringLiteral("TSMenu"));
    for (const char* caption : kTabs)
        TSMenu->addTab(QString::fromLatin1(caption));

    // The wizard's first page is part of the form but never shown: only its backup type counts.
    pctStep1 = new QWidget(this);
    pctStep1->setObjectName(QStringLiteral("pctStep1"));
    // Radio buttons with the same parent exclude one another, so checking one of the two in
    // showPages clears the other.
    Frame2 = new QGroupBox(QStringLiteral("Full or Incremental Backup"), pctStep1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    optBackupType[0] = new QRadioButton(QStringLiteral("F&ull Backup"), Frame2);
    optBackupType[1] = new QRadioButton(QStringLiteral("&Incremental Backup"), Frame2);
    for (int i = 0; i < 2; ++i)
        optBackupType[i]->setObjectName(QStringLiteral("optBackupType_%1").arg(i));
    optBackupType[0]->setChecked(true);
    pctStep1->hide();

    buildPages();

    // Starts at 2 because the first tab shows pctStep2: the number is the page's, not the tab's.
    lblStep = new QLabel(QStringLiteral("2"), this);
    lblStep->setObjectName(QStringLiteral("lblStep"));
    lblStep->hide();
    cmdOK = makeButton(QStringLiteral("cmdOK"), QStringLiteral("Ok"), this);
    cmdCancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), this);
    cmdApply = makeButton(QStringLiteral("cmdApply"), QStringLiteral("Apply"), this);
    // Hiding leaves the button enabled, and that is what cmdOK_Click tests before it saves.
    cmdApply->hide();
    cmdOK->setDefault(true);

    auto* pages = new QVBoxLayout;
    pages->setContentsMargins(10, 10, 10, 10);
    // The five pages share one layout. A hidden widget takes no room in it, so the single page on
    // show fills the frame.
    for (QWidget* page : { pctStep2, pctStep3, pctStep4, pctStep5, static_cast<QWidget*>(pctStep6) })
        pages->addWidget(page, 1);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pageFrame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setLayout(pages);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(TSMenu);
    layout->addWidget(frame, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(TSMenu, &QTabBar::currentChanged, this, [this](int index) {
        if (index == m_shownTab)
            return;
        // The tab does not change while the page on show is incomplete.
        if (!ValidateStep()) {
            // Without the blocker, putting the old tab back would emit currentChanged again from
            // inside this handler. lblStep still names the old page here, so ValidateStep has
            // judged the page being left, not the one clicked.
            const QSignalBlocker block(TSMenu);
            TSMenu->setCurrentIndex(m_shownTab);
            return;
        }
        m_shownTab = index;
        TSMenu_Click();
    });
    connect(cmdOK, &QPushButton::clicked, this, &frmSettings::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSettings::cmdCancel_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmSettings::cmdApply_Click);
    Form_Load();
}

frmSettings::~frmSettings() = default;

// Brings the still empty dialog into its starting state. cmbProtection_Click is called outright
// because setCurrentIndex emits nothing when the index is already 0. The day lists are filled
// here, ahead of the setState call in showPages.
void frmSettings::Form_Load()
{
    HideSteps();
    pctStep2->show();
    cmbProtection->setCurrentIndex(0);
    cmbProtection_Click();
    ValidatePassword();
    pctStep6->FillDayLists();
    m_filled = false;
}

bool frmSettings::Form_Activate()
{
    // A later activation must not fill the pages again, or it would overwrite the user's edits.
    if (m_filled)
        return true;
    m_filled = true;
    // This copy is what Apply finds the file by; the global CurrentSet may hold another set by
    // then.
    m_setName = CurrentSet.ItemName;
    setWindowTitle(QStringLiteral("Backup Item properties - ") + QString::fromUtf8(m_setName));
    setsettings::Pages pages;
    QString failure;
    // The result is collected in a local value first, so a set that PagesOf rejects with an
    // exception leaves no widget half filled.
    const bool read = guarded("frmSettings.Form_Activate()", failure, [&] {
        pages = setsettings::PagesOf(CurrentSet, CurrentSetText, globalfiles, platform::Clock::instance().now());
    });
    if (!read) {
        platform::MsgBox(
            QStringLiteral("The settings of \"%1\" can not be shown.\r\n\r\n").arg(QString::fromUtf8(m_setName))
                + failure,
            platform::vbExclamation | platform::vbOKOnly, AppTitle);
        unload();
        return false;
    }
    showPages(pages);
    editors::SkinStep(this);
    return true;
}

// Spreads the pages value over the widgets. readPages is its counterpart: a field added to one
// needs the other as well, or saving would not carry back what was shown.
void frmSettings::showPages(const setsettings::Pages& pages)
{
    QByteArrayList sources;
    for (const SourceNode& source : pages.sources)
        sources << source.Text;
    addSourceNodes(sources);
    if (tvBackupList->topLevelItemCount() > 0)
        tvBackupList->setCurrentItem(tvBackupList->topLevelItem(0));
    txtExcludeMasks->setText(QString::fromUtf8(pages.exclude));
    txtIncludeMasks->setText(QString::fromUtf8(pages.include));
    chkToFolders->setChecked(pages.excludeFolders);
    tvBackupList->horizontalScrollBar()->setValue(0);

    for (const destinations::Row& row : pages.rows)
        destinationrows::SetRow(new QTreeWidgetItem(lvDestinations), row);
    // rotation, backupType and, further down, compression are used directly as array indexes, so
    // each has to lie within its option array: 0 or 1 for the backup type.
    optRotation[pages.rotation]->setChecked(true);
    optBackupType[pages.backupType]->setChecked(true);
    chkTimestamps->setChecked(pages.timestamps);
    lblTSAccurancy->setText(pages.labels.accurancy);
    lblTSFormat->setText(pages.labels.format);
    lblTSFormatIndex->setText(pages.labels.formatIndex);
    lblTSDelete->setText(pages.labels.deleteMode);
    lblTSDeleteParam0->setText(pages.labels.keepVersions);
    lblTSDeleteParam1->setText(pages.labels.period);
    lblTSDeleteParam2->setText(pages.labels.periodUnit);

    optCompressionType[pages.compression]->setChecked(true);
    cmbProtection->setCurrentIndex(pages.protection);
    // The stored password goes into both boxes, so the confirmation matches until one of them is
    // edited.
    txtBFPassword->setText(QString::fromUtf8(pages.password));
    txtBFConfirmation->setText(QString::fromUtf8(pages.password));
    txtZIPName->setText(QString::fromUtf8(pages.zipName));
    pctStep6->setState(pages.schedule);
    // Taken from the set as loaded, not from the widgets, so the stored one-off start stays known
    // after the user changes the schedule.
    m_storedOneOff = schedule::OneOffStart(pages.schedule);
}

// Collects what the widgets hold now without checking it; Apply validates before it calls this.
// Texts return to UTF-8 bytes, the form showPages took them from, and destination rows keep the
// order of the list.
setsettings::Pages frmSettings::readPages() const
{
    setsettings::Pages pages;
    pages.sources = sourceNodes();
    pages.include = txtIncludeMasks->text().toUtf8();
    pages.exclude = txtExcludeMasks->text().toUtf8();
    pages.excludeFolders = chkToFolders->isChecked();
    for (int i = 0; i < lvDestinations->topLevelItemCount(); ++i)
        pages.rows << destinationrows::RowOf(lvDestinations->topLevelItem(i));
    pages.rotation = firstChecked(optRotation);
    pages.backupType = firstChecked(optBackupType);
    pages.timestamps = chkTimestamps->isChecked();
    pages.labels = { lblTSAccurancy->text(), lblTSFormat->text(), lblTSFormatIndex->text(), lblTSDelete->text(),
        lblTSDeleteParam0->text(), lblTSDeleteParam1->text(), lblTSDeleteParam2->text() };
    pages.compression = firstChecked(optCompressionType);
    pages.protection = cmbProtection->currentIndex();
    pages.password = txtBFPassword->text().toUtf8();
    pages.zipName = txtZIPName->text().toUtf8();
    pages.schedule = pctStep6->state();
    return pages;
}

// Hands checkStep the page number from lblStep, such as 4 while the third tab is shown.
bool frmSettings::ValidateStep()
{
    return checkStep(lblStep->text().toInt(), pageValues());
}

void frmSettings::HideSteps()
{
    for (QWidget* page : { pctStep1, pctStep2, pctStep3, pctStep4, pctStep5, static_cast<QWidget*>(pctStep6) })
        page->hide();
}

// Tab 0 gives step 2 and tab 4 gives step 6. An index outside the array, such as -1 for no current
// tab, returns with the pages hidden and lblStep unchanged.
void frmSettings::TSMenu_Click()
{
    HideSteps();
    QWidget* const pages[] = { pctStep2, pctStep3, pctStep4, pctStep5, pctStep6 };
    const int tab = TSMenu->currentIndex();
    if (tab < 0 || tab >= int(std::size(pages)))
        return;
    lblStep->setText(QString::number(tab + 2));
    pages[tab]->show();
}

void frmSettings::cmdOK_Click()
{
    // Checked here as well as in Apply, so an incomplete page keeps the dialog open even if
    // cmdApply is disabled and Apply is skipped.
    if (!ValidateStep())
        return;
    if (cmdApply->isEnabled() && !Apply())
        return;
    unload();
}

void frmSettings::cmdCancel_Click()
{
    unload();
}

void frmSettings::cmdApply_Click()
{
    Apply();
}

// Works in stages: page check, name rule, folder rule, run guard, then read, merge and write. A
// refusal in one of the first four returns before the file is touched, and true comes back only
// after the guarded block has gone through.
bool frmSettings::Apply()
{
    if (!ValidateStep())
        return false;
    // The name rule of new sets: a set whose files or timestamp folders its name cannot
    // carry could never record a run, so its settings are not saved either.
    if (const std::optional<QString> why = pagerules::NameRefusal(QFile::decodeName(m_setName))) {
        platform::MsgBox(QStringLiteral("The settings of \"%1\" can not be saved.\r\n\r\n%2\r\n\r\nPlease make a new "
                                        "backup set with another name.")
                             .arg(QString::fromUtf8(m_setName), *why),
            platform::vbExclamation | platform::vbOKOnly, AppTitle);
        return false;
    }
    // Sources, folder destinations, timestamps and compression live on three pages: the rule
    // between them holds, as a run would judge the settings saved, whichever page is shown.
    pagerules::PageValues values = pageValues();
    // The name has no box on the five tabs, so the set's own is put in, decoded from file name
    // bytes, before the folder rule is asked.
    values.itemName = QFile::decodeName(m_setName);
    if (const pagerules::StepCheck folders = pagerules::ValidateFolders(values, pagerules::CopiesLayoutOf(values));
        !folders.ok) {
        platform::MsgBox(folders.message, platform::vbExclamation | platform::vbOKOnly, AppTitle);
        return false;
    }
    // Has to be taken before the file is read. It is held until Apply returns, so no run can write
    // to the file between the read and the save and have its changes overwritten.
    const platform::RunGuard guard(QStringLiteral("The settings of %1").arg(QString::fromUtf8(m_setName)));
    if (!guard.acquired()) {
        platform::MsgBox(
            QStringLiteral("A backup, restore or clean-up is running. Please apply the settings when it has finished."),
            platform::vbExclamation | platform::vbOKOnly, AppTitle);
        return false;
    }
    QString failure;
    const bool saved = guarded("frmSettings.Apply()", failure, [&] {
        // fileText keeps the text from before the save; the loop below takes the old source list
        // from it.
        const QByteArray fileText = modEncrypt::DecodeSetText(setfile::ReadFile(setfile::SetFilePath(m_setName)));
        const setsettings::Pages pages = readPages();
        const QByteArrayList sources = setsettings::SourcesOf(pages);
        QByteArray text = setfile::WriteSettings(fileText, setsettings::SetOf(pages), sources,
            setsettings::ShownTexts(pages));
        // Saved before any disk is forgotten: if SaveProject throws, m_addedSources is still
        // complete for the next try.
        modGeneral::SaveProject(m_setName, text);
        // A source taken out of the set, or added to it again, starts with no disk remembered:
        // a disk retired for good holds no later run.
        QByteArrayList forgotten = m_addedSources;
        // Splitting at the line feed leaves a carriage return on CRLF lines, which must go before
        // paths are compared. With /a and /b in the old file and /a and /c on the pages, /b is
        // added here, while /a is still in sources and is passed over.
        for (QByteArray line : setfile::SectionText(fileText, "FILES").split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (const QByteArray path = setfile::FilesLinePath(line); !sources.contains(path))
                forgotten << path;
        }
        // An empty path names no source, so entries for lines that gave none are dropped.
        forgotten.removeAll(QByteArray());
        m_addedSources.clear();
        // A reason handed back by Forget is only logged: the settings are in the file by now, so
        // Apply still counts as a success.
        if (const QString why = sourcemounts::Forget(m_setName, forgotten); !why.isEmpty())
            modGeneral::LogEvent(why.toUtf8());
    });
    if (!saved) {
        platform::MsgBox(
            QStringLiteral("The settings of \"%1\" could not be saved.\r\n\r\n").arg(QString::fromUtf8(m_setName))
                + failure,
            platform::vbExclamation | platform::vbOKOnly, AppTitle);
        return false;
    }
    // Without a host there is no list to refresh, and the save still counts.
    if (EditorHost* host = editors::host())
        host->LoadBackupSets();
    return true;
}

// The callers in this class return straight after this call, so no member is used once s_window
// has let the dialog go. Keep it that way when adding steps.
void frmSettings::unload()
{
    s_window.unload(this);
}

// The shared pages see the event first; what they do not take goes on to QDialog, so its own
// handling is kept.
bool frmSettings::eventFilter(QObject* watched, QEvent* event)
{
    return filterEditEvent(watched, event) || QDialog::eventFilter(watched, event);
}
