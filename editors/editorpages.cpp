/*
 * Builds the source, destination, timestamp, compression and schedule pages that the wizard and
 * the settings dialog share, and handles their events. The widgets hold the state: source items
 * carry paths, destination rows carry Tags, and hidden labels carry the timestamp settings.
 * pageValues gathers what the checks need, and checkStep lets pagerules judge it and shows the
 * refusal. buildPages must run before the handlers and checks, which use the widgets it creates.
 * Destination rows are written by modal dialogs that reach the list through the window passed to
 * SetCaller.
 */
#include "editorpages.h"

#include "SchedulePage.h"
#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/sourcelist.h"
#include "editorhost.h"
#include "frmAddFTP.h"
#include "frmEmailAdd.h"
#include "frmLanAdd.h"
#include "frmTimeStampSettings.h"
#include "gui/cVBALSysImageList.h"
#include "gui/fileicon.h"
#include "gui/modBrowseFolder.h"
#include "gui/namedcontrols.h"
#include "platform/clock.h"
#include "platform/lookup.h"
#include "platform/msgbox.h"
#include "sourcetree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

using namespace namedcontrols;

namespace {

constexpr int kSourceRole = Qt::UserRole; // a source node's path, as bytes

// The menu owns the action. The object name identifies it independently of the caption, which
// carries an "&" for the shortcut key.
QAction* makeAction(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

} // namespace

EditorPages::EditorPages(QDialog* window, pagerules::Editor editor) : m_window(window), m_editor(editor) {}

// All the pages are needed even to check a single step, because pageValues reads widgets from each
// of them.
void EditorPages::buildPages()
{
    buildPage2();
    buildPage3();
    buildPage4();
    buildPage5();
    pctStep6 = new SchedulePage(m_editor == pagerules::Editor::Wizard ? SchedulePage::Variant::Wizard
                                                                      : SchedulePage::Variant::Settings,
        m_window);
}

// Takes a snapshot of the widgets, so that a check works on plain values and needs no access to
// the pages. Nothing is judged or changed here.
pagerules::PageValues EditorPages::pageValues() const
{
    pagerules::PageValues values;
    values.sourceCount = tvBackupList->topLevelItemCount();
    values.destinationCount = lvDestinations->topLevelItemCount();
    values.sources = sourcePaths();
    // Only folder rows add to folders, so that list can be shorter than destinationCount. One
    // folder row and two FTP rows give a count of 3 and one folder.
    for (int i = 0; i < values.destinationCount; ++i) {
        const destinations::Row row = destinationrows::RowOf(lvDestinations->topLevelItem(i));
        if (destinations::GetDestinationType(row.text) == 1)
            values.folders << destinations::FolderFromTag(row.tag);
    }
    values.timestamps = chkTimestamps->isChecked();
    values.timestampFormat = lblTSFormat->text().toUtf8();
    // The accuracy is kept as label text. Text that is not a whole number gives 0, as toInt does
    // on failure.
    values.accuracy = lblTSAccurancy->text().trimmed().toInt();
    // The button's index is the compression value: 0 for separate files, 1 for one ZIP file, 2 for
    // many ZIP files. With no button checked the default of PageValues stays.
    for (int i = 0; i < 3; ++i) {
        if (optCompressionType[i]->isChecked())
            values.compression = i;
    }
    values.zipName = txtZIPName->text();
    values.protection = cmbProtection->currentIndex();
    values.password = txtBFPassword->text();
    values.confirmation = txtBFConfirmation->text();
    const QDateTime oneOff = schedule::OneOffStart(pctStep6->state());
    // An unchanged start is left out, so oneOffStart keeps its default and is not judged as new
    // input. With yesterday 10:00 stored, leaving it alone passes nothing on, while moving it to
    // yesterday 11:00 hands the new time to the check.
    if (oneOff.isValid() && oneOff != m_storedOneOff) // a stored start may have passed: the set has run
        values.oneOffStart = oneOff;
    // The time is read once and travels with the values, so one check compares everything with the
    // same moment.
    values.now = platform::Clock::instance().now();
    return values;
}

// Returns whether the step may be left. A refusal with an empty message is silent: the result is
// still false, but no box appears.
bool EditorPages::checkStep(int step, const pagerules::PageValues& values)
{
    const pagerules::StepCheck check = pagerules::ValidateStep(step, values, m_editor);
    if (!check.ok) {
        if (!check.message.isEmpty())
            platform::MsgBox(check.message, platform::vbExclamation | platform::vbOKOnly, AppTitle);
        return false;
    }
    // Step 5 holds the passwords. Once it has passed with a protection chosen, the flag is set
    // here as well as by ValidatePassword, which runs only when the text of a password box
    // changes.
    if (step == 5 && values.protection != 0)
        PasswordsMatch = true;
    return true;
}

// Hands out the labels themselves, not their texts, so whoever receives them can read the settings
// and write them back. The order must follow the members of Labels, since the list is filled by
// position and all the entries are labels: a swap would still compile.
TimestampCaller::Labels EditorPages::timestampLabels()
{
    return { lblTSAccurancy, lblTSFormat, lblTSFormatIndex, lblTSDelete, lblTSDeleteParam0, lblTSDeleteParam1,
        lblTSDeleteParam2 };
}

// Lists the top-level items in the order shown. The path comes from the item's data and not its
// text, because the text was decoded for display and need not turn back into the same bytes.
// Unticked sources are included, with their flag false.
std::vector<SourceNode> EditorPages::sourceNodes() const
{
    std::vector<SourceNode> nodes;
    for (int i = 0; i < tvBackupList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* node = tvBackupList->topLevelItem(i);
        nodes.push_back({ node->data(0, kSourceRole).toByteArray(), node->checkState(0) == Qt::Checked });
    }
    return nodes;
}

// Includes unticked sources as well: the tick is dropped, not used as a filter. Both the
// destination dialogs and pageValues therefore judge folders against every listed source.
QByteArrayList EditorPages::sourcePaths() const
{
    QByteArrayList paths;
    for (const SourceNode& node : sourceNodes())
        paths << node.Text;
    return paths;
}

void EditorPages::buildPage2()
{
    pctStep2 = makePage(QStringLiteral("pctStep2"), m_window);
    SkinLabel6 = makeLabel(QStringLiteral("SkinLabel6"),
        QStringLiteral("Use the \"Add\" button to choose files/folders to backup."), pctStep2);
    SkinLabel7 = makeLabel(QStringLiteral("SkinLabel7"),
        QStringLiteral("Remove checkmarks to exclude selected files/folders."), pctStep2);
    tvBackupList = new SourceTree(pctStep2);
    tvBackupList->setObjectName(QStringLiteral("tvBackupList"));
    tvBackupList->setHeaderHidden(true);
    tvBackupList->setRootIsDecorated(false);
    tvBackupList->setColumnCount(1);
    // Long paths widen the column (scrolling sideways) instead of being cut short.
    tvBackupList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // When the paths are short, the single column still fills the width of the tree.
    tvBackupList->header()->setStretchLastSection(true);
    // The tree reports dropped files through this callback, which leads to the same duplicate test
    // as the Add menu.
    tvBackupList->onDrop = [this](const QList<QUrl>& files) { tvBackupList_OLEDragDrop(files); };
    cmdAdd = makeButton(QStringLiteral("cmdAdd"), QStringLiteral("Add"), pctStep2);
    cmdRemove = makeButton(QStringLiteral("cmdRemove"), QStringLiteral("Remove"), pctStep2);
    mnuSelectSource = new QMenu(m_window);
    mnuSelectSource->setObjectName(QStringLiteral("mnuSelectSource"));
    mnuFolder = makeAction(mnuSelectSource, QStringLiteral("mnuFolder"), QStringLiteral("Fol&der..."));
    mnuFiles = makeAction(mnuSelectSource, QStringLiteral("mnuFiles"), QStringLiteral("&Files..."));
    SkinLabel8 = makeLabel(QStringLiteral("SkinLabel8"),
        QStringLiteral("Include masks: the program will process only these files"), pctStep2);
    txtIncludeMasks = makeEdit(QStringLiteral("txtIncludeMasks"), pctStep2);
    txtIncludeMasks->setText(QStringLiteral("*.*"));
    txtIncludeMasks->setToolTip(QStringLiteral("This pattern defines files to be included."));
    txtIncludeMasks->setMaxLength(250);
    SkinLabel9 = makeLabel(QStringLiteral("SkinLabel9"),
        QStringLiteral("Exclude masks: the program will ignore these files"), pctStep2);
    txtExcludeMasks = makeEdit(QStringLiteral("txtExcludeMasks"), pctStep2);
    txtExcludeMasks->setToolTip(QStringLiteral("This pattern defines files to exclude from backup set"));
    txtExcludeMasks->setMaxLength(250);
    SkinLabel19 = makeLabel(QStringLiteral("SkinLabel19"),
        QStringLiteral("Separate multiple masks with a coma (i.e. *.bak, *.old)"), pctStep2);
    // The box stays hidden and ticked, so it serves as a stored value and not as something the
    // user can click here. The caption differs by editor, but the object name is the same in both.
    chkToFolders = new QCheckBox(m_editor == pagerules::Editor::Wizard ? QStringLiteral("Include Subfolders")
                                                                       : QStringLiteral("Check1"),
        pctStep2);
    chkToFolders->setObjectName(QStringLiteral("chkToFolders"));
    chkToFolders->setChecked(true);
    chkToFolders->hide();

    auto* side = new QVBoxLayout;
    side->addWidget(cmdAdd);
    side->addWidget(cmdRemove);
    side->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(tvBackupList, 1);
    list->addLayout(side);
    auto* layout = new QVBoxLayout(pctStep2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SkinLabel6);
    layout->addWidget(SkinLabel7);
    layout->addLayout(list, 1);
    layout->addWidget(SkinLabel8);
    layout->addWidget(txtIncludeMasks);
    layout->addWidget(SkinLabel9);
    layout->addWidget(txtExcludeMasks);
    layout->addWidget(SkinLabel19);

    // The lambdas capture this, while m_window is the context object that ends the connections
    // when it is destroyed. This object must therefore stay alive as long as the window and its
    // controls can send signals.
    QObject::connect(cmdAdd, &QPushButton::clicked, m_window, [this] { cmdAdd_Click(); });
    QObject::connect(cmdRemove, &QPushButton::clicked, m_window, [this] { cmdRemove_Click(); });
    QObject::connect(mnuFolder, &QAction::triggered, m_window, [this] { mnuFolder_Click(); });
    QObject::connect(mnuFiles, &QAction::triggered, m_window, [this] { mnuFiles_Click(); });
    QObject::connect(tvBackupList, &QTreeWidget::itemChanged, m_window,
        [this](QTreeWidgetItem* node, int) { tvBackupList_NodeCheck(node); });
    // The window is the filter, not this object, which gets the events through filterEditEvent.
    // Without the filter the mask boxes would not select their text on focus.
    txtIncludeMasks->installEventFilter(m_window);
    txtExcludeMasks->installEventFilter(m_window);
}

void EditorPages::buildPage3()
{
    pctStep3 = makePage(QStringLiteral("pctStep3"), m_window);
    SkinLabel5 = makeLabel(QStringLiteral("SkinLabel5"),
        QStringLiteral(
            "Select destination(s) for the backup set. You can backup your data locally, at a remote FTP server or at "
            "an email address.  Note that files that are backed up to an email address must be restored manually."),
        pctStep3);
    lvDestinations = new QTreeWidget(pctStep3);
    lvDestinations->setObjectName(QStringLiteral("lvDestinations"));
    lvDestinations->setRootIsDecorated(false);
    lvDestinations->setColumnCount(2);
    lvDestinations->setHeaderLabels({ QStringLiteral("Destination"), QStringLiteral("Details") });
    lvDestinations->setColumnWidth(0, 120);
    // A row's text and its Tag describe the same destination, so the text must not be edited in
    // place; changes go through the dialogs, which write both.
    lvDestinations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cmdAddNewDest = makeButton(QStringLiteral("cmdAddNewDest"), QStringLiteral("Add New Destination"), pctStep3);
    cmdDestDetails = makeButton(QStringLiteral("cmdDestDetails"), QStringLiteral("Details"), pctStep3);
    cmdRemoveDest = makeButton(QStringLiteral("cmdRemoveDest"), QStringLiteral("Remove"), pctStep3);
    mnuNewDestination = new QMenu(m_window);
    // The menu is the same in both editors, but its object name is not. Code that looks it up by
    // name has to use the name of the editor it is in.
    mnuNewDestination->setObjectName(
        m_editor == pagerules::Editor::Wizard ? QStringLiteral("mnuNewDestination") : QStringLiteral("mnuSelectDest"));
    mnuLocalLANFolder = makeAction(mnuNewDestination, QStringLiteral("mnuLocalLANFolder"),
        QStringLiteral("Local or LAN folder"));
    mnuFTPLocation = makeAction(mnuNewDestination, QStringLiteral("mnuFTPLocation"), QStringLiteral("FTP Location"));
    mnuEmailAddress = makeAction(mnuNewDestination, QStringLiteral("mnuEmailAddress"), QStringLiteral("Email Address"));
    Frame9 = new QGroupBox(QStringLiteral("Rotation"), pctStep3);
    Frame9->setObjectName(QStringLiteral("Frame9"));
    // Both buttons have Frame9 as parent, which makes them exclude each other without a button
    // group. Buttons with another parent would not take part.
    optRotation[0] = new QRadioButton(QStringLiteral("Rotate destinations each time this item is backed up."), Frame9);
    optRotation[1] = new QRadioButton(QStringLiteral("Backup to all destinations every time."), Frame9);
    auto* rotation = new QVBoxLayout(Frame9);
    for (int i = 0; i < 2; ++i) {
        optRotation[i]->setObjectName(QStringLiteral("optRotation_%1").arg(i));
        rotation->addWidget(optRotation[i]);
    }
    optRotation[0]->setChecked(true);

    auto* side = new QVBoxLayout;
    side->addWidget(cmdAddNewDest);
    side->addWidget(cmdDestDetails);
    side->addWidget(cmdRemoveDest);
    side->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(lvDestinations, 1);
    list->addLayout(side);
    auto* layout = new QVBoxLayout(pctStep3);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SkinLabel5);
    layout->addLayout(list, 1);
    layout->addWidget(Frame9);

    QObject::connect(cmdAddNewDest, &QPushButton::clicked, m_window, [this] { cmdAddNewDest_Click(); });
    // The dialog to open is chosen from the selected row when the button is clicked, so the
    // connection carries no row.
    QObject::connect(cmdDestDetails, &QPushButton::clicked, m_window, [this] { cmdDestDetails_Click(); });
    QObject::connect(cmdRemoveDest, &QPushButton::clicked, m_window, [this] { cmdRemoveDest_Click(); });
    QObject::connect(mnuLocalLANFolder, &QAction::triggered, m_window, [this] { mnuLocalLANFolder_Click(); });
    QObject::connect(mnuFTPLocation, &QAction::triggered, m_window, [this] { mnuFTPLocation_Click(); });
    QObject::connect(mnuEmailAddress, &QAction::triggered, m_window, [this] { mnuEmailAddress_Click(); });
    // A double click opens the row's dialog, as starting to edit a row's text would.
    QObject::connect(lvDestinations, &QTreeWidget::itemDoubleClicked, m_window, [this] { cmdDestDetails_Click(); });
}

void EditorPages::buildPage4()
{
    pctStep4 = makePage(QStringLiteral("pctStep4"), m_window);
    SkinLabel18 = makeLabel(QStringLiteral("SkinLabel18"),
        QStringLiteral(
            "Timestamps can be added to your backup file name in order to keep multiple copies of your backups "
            "organized by date.  If you have available disk space to keep multiple copies of your backup files, "
            "this is highly recommended."),
        pctStep4);
    chkTimestamps = new QCheckBox(QStringLiteral("Store Backups With Timestamps"), pctStep4);
    chkTimestamps->setObjectName(QStringLiteral("chkTimestamps"));
    cmdTimestampsSettings = makeButton(QStringLiteral("cmdTimestampsSettings"), QStringLiteral("Time Stamp Settings"),
        pctStep4);
    // Each entry pairs the address of a label member with its starting text, so that the loop can
    // create the label and store it in the member. The labels are never shown on the page: they
    // keep the timestamp settings as text, for pageValues and the settings dialog.
    const std::pair<QLabel**, const char*> hidden[] = {
        { &lblTSAccurancy, "3" },
        { &lblTSFormat, "mmmm dd, yyyy# (hh.mm)" },
        { &lblTSFormatIndex, "3" },
        { &lblTSDelete, "0" },
        { &lblTSDeleteParam0, "7" },
        { &lblTSDeleteParam1, "30" },
        { &lblTSDeleteParam2, "0" },
    };
    // Must match hidden entry for entry. The loop runs to the size of hidden and indexes both
    // arrays, so an entry added to hidden alone would read past the end of names.
    const char* const names[] = { "lblTSAccurancy", "lblTSFormat", "lblTSFormatIndex", "lblTSDelete",
        "lblTSDeleteParam0", "lblTSDeleteParam1", "lblTSDeleteParam2" };
    for (size_t i = 0; i < std::size(hidden); ++i) {
        *hidden[i].first = makeLabel(QString::fromLatin1(names[i]), QString::fromLatin1(hidden[i].second), pctStep4,
            false);
        (*hidden[i].first)->hide();
    }

    auto* row = new QHBoxLayout;
    row->addWidget(chkTimestamps);
    row->addStretch();
    row->addWidget(cmdTimestampsSettings);
    auto* layout = new QVBoxLayout(pctStep4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SkinLabel18);
    layout->addSpacing(16);
    layout->addLayout(row);
    layout->addStretch();

    // Ticking the box in code also emits toggled, so loading a stored value updates the settings
    // button too, provided that the value changes.
    QObject::connect(chkTimestamps, &QCheckBox::toggled, m_window, [this] { chkTimestamps_Click(); });
    QObject::connect(cmdTimestampsSettings, &QPushButton::clicked, m_window, [this] { cmdTimestampsSettings_Click(); });
}

void EditorPages::buildPage5()
{
    pctStep5 = makePage(QStringLiteral("pctStep5"), m_window);
    SkinLabel4 = makeLabel(QStringLiteral("SkinLabel4"),
        QStringLiteral(
            "Your files can be compressed in .ZIP format and/or encrypted to conserve space and provide extra "
            "security, or stored in their original format for added convenience."),
        pctStep5);
    Frame4 = new QGroupBox(QStringLiteral("Choose compression type"), pctStep5);
    Frame4->setObjectName(QStringLiteral("Frame4"));
    const char* const captions[] = { "No compression, backup each file individually",
        "Compress all my files into one .ZIP file", "Compress my files individually into many .ZIP files" };
    auto* compression = new QGridLayout(Frame4);
    // The loop index is at once the button's place in the grid, the number in its object name and
    // the value that pageValues reports. Reordering the captions would change the meaning of
    // stored values.
    for (int i = 0; i < 3; ++i) {
        optCompressionType[i] = new QRadioButton(QString::fromLatin1(captions[i]), Frame4);
        optCompressionType[i]->setObjectName(QStringLiteral("optCompressionType_%1").arg(i));
        compression->addWidget(optCompressionType[i], i, 0, 1, 2);
        QObject::connect(optCompressionType[i], &QRadioButton::toggled, m_window, [this, i](bool on) {
            // A change of choice emits toggled twice, once for the button going off and once for
            // the one coming on. Going from 1 to 0 must not run the handler for 1 again, or the
            // ZIP name could end up enabled.
            if (on)
                optCompressionType_Click(i);
        });
    }
    SkinLabel14 = makeLabel(QStringLiteral("SkinLabel14"), QStringLiteral("ZIP File Name:"), Frame4, false);
    txtZIPName = makeEdit(QStringLiteral("txtZIPName"), Frame4);
    txtZIPName->setEnabled(false);
    compression->addWidget(SkinLabel14, 3, 0);
    compression->addWidget(txtZIPName, 3, 1);
    compression->setColumnStretch(1, 1);
    // Has to come after txtZIPName is created: checking the button emits toggled, and the
    // connected optCompressionType_Click uses that box at once.
    optCompressionType[0]->setChecked(true);

    Frame5 = new QGroupBox(QStringLiteral("Encryption"), pctStep5);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    SkinLabel15 = makeLabel(QStringLiteral("SkinLabel15"), QStringLiteral("Method:"), Frame5, false);
    cmbProtection = new QComboBox(Frame5);
    cmbProtection->setObjectName(QStringLiteral("cmbProtection"));
    // The positions matter, not the texts: cmbProtection_Click and pageValues work with index 0
    // for no protection and 1 for Blowfish.
    cmbProtection->addItems({ QStringLiteral("No protection"), QStringLiteral("Blowfish encryption!") });
    SkinLabel16 = makeLabel(QStringLiteral("SkinLabel16"), QStringLiteral("Password:"), Frame5, false);
    txtBFPassword = makeEdit(QStringLiteral("txtBFPassword"), Frame5);
    txtBFPassword->setEchoMode(QLineEdit::Password);
    SkinLabel17 = makeLabel(QStringLiteral("SkinLabel17"), QStringLiteral("Retype Password:"), Frame5, false);
    txtBFConfirmation = makeEdit(QStringLiteral("txtBFConfirmation"), Frame5);
    txtBFConfirmation->setEchoMode(QLineEdit::Password);
    // The match indicator: a small patch in the match colour (green when the two boxes
    // agree, dark red when they differ), empty while both boxes are empty.
    lblPasswordMatch = makeLabel(QStringLiteral("lblPasswordMatch"), QString(), Frame5, false);
    lblPasswordMatch->setFixedSize(14, 14);
    auto* encryption = new QGridLayout(Frame5);
    encryption->addWidget(SkinLabel15, 0, 0);
    encryption->addWidget(cmbProtection, 0, 1);
    encryption->addWidget(SkinLabel16, 1, 0);
    encryption->addWidget(txtBFPassword, 1, 1);
    encryption->addWidget(SkinLabel17, 2, 0);
    encryption->addWidget(txtBFConfirmation, 2, 1);
    encryption->addWidget(lblPasswordMatch, 2, 2);
    encryption->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(pctStep5);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SkinLabel4);
    layout->addWidget(Frame4);
    layout->addWidget(Frame5);
    layout->addStretch();

    QObject::connect(cmbProtection, &QComboBox::currentIndexChanged, m_window, [this] { cmbProtection_Click(); });
    // Both boxes lead to the same comparison, so the indicator is right whichever box was typed in
    // last.
    QObject::connect(txtBFPassword, &QLineEdit::textChanged, m_window, [this] { ValidatePassword(); });
    QObject::connect(txtBFConfirmation, &QLineEdit::textChanged, m_window, [this] { ValidatePassword(); });
    // The ZIP name needs the filter for its key and focus handling as well; the password boxes use
    // it just to select their text on focus.
    for (QLineEdit* edit : { txtZIPName, txtBFPassword, txtBFConfirmation })
        edit->installEventFilter(m_window);
}

void EditorPages::chkTimestamps_Click()
{
    cmdTimestampsSettings->setEnabled(chkTimestamps->isChecked());
}

// Shows and enables the password controls together, or hides and disables them together. What was
// typed is kept, so switching protection off and on again brings the same text back. An index
// other than 0 or 1, such as -1 for no selection, leaves the controls as they are.
void EditorPages::cmbProtection_Click()
{
    const int index = cmbProtection->currentIndex();
    if (index != 0 && index != 1)
        return;
    const bool on = index == 1;
    for (QWidget* w : { static_cast<QWidget*>(SkinLabel16), static_cast<QWidget*>(txtBFPassword),
             static_cast<QWidget*>(SkinLabel17), static_cast<QWidget*>(txtBFConfirmation) }) {
        w->setVisible(on);
        w->setEnabled(on);
    }
    lblPasswordMatch->setVisible(on);
}

// The ZIP name applies to the single-archive type alone, which is index 1. The text stays in the
// box when it is disabled.
void EditorPages::optCompressionType_Click(int Index)
{
    txtZIPName->setEnabled(Index == 1);
}

// Compares the two boxes and updates both the flag and the coloured patch. Two empty boxes count
// as matching for PasswordsMatch, although the patch then shows no colour, so a match does not
// mean that a password was entered.
void EditorPages::ValidatePassword()
{
    const auto match = pagerules::ValidatePassword(txtBFPassword->text(), txtBFConfirmation->text());
    PasswordsMatch = match != pagerules::PasswordMatch::Different;
    lblPasswordMatch->setText(QString());
    // The patch is drawn by its background alone. With both boxes empty the fill is switched off,
    // which hides the last colour even though it remains in the palette.
    lblPasswordMatch->setAutoFillBackground(match != pagerules::PasswordMatch::BothEmpty);
    if (match == pagerules::PasswordMatch::BothEmpty) {
        lblPasswordMatch->update();
        return;
    }
    const QColor colour = match == pagerules::PasswordMatch::Equal ? QColor(0x00, 0x80, 0x00)
                                                                   : QColor(0xC0, 0x00, 0x00);
    QPalette palette = lblPasswordMatch->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Window, colour);
    lblPasswordMatch->setPalette(palette);
}

// Returns true when the event has been dealt with and must not reach the edit. For everything but
// a space in the ZIP name the result is false, so the edit's normal handling of focus and keys
// goes on.
bool EditorPages::filterEditEvent(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return false;
    if (event->type() == QEvent::FocusIn) {
        // Select the whole text once the click that brought the focus has been handled.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    } else if (edit == txtZIPName && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->text() == QLatin1String(" ")) {
            // insert puts the replacement at the cursor and over any selected text, as typing
            // would. Returning true then keeps the original space from being added too.
            txtZIPName->insert(QString(pagerules::ZipNameKeyPress(u' ')));
            return true;
        }
    } else if (edit == txtZIPName && event->type() == QEvent::FocusOut) {
        // Pasted text does not pass through the key branch above, so the whole name is processed
        // again when the box loses the focus.
        txtZIPName->setText(pagerules::ZipNameLostFocus(txtZIPName->text()));
    }
    return false;
}

// --- Sources ---

void EditorPages::cmdAdd_Click()
{
    mnuSelectSource->popup(cmdAdd->mapToGlobal(QPoint(0, cmdAdd->height())));
}

void EditorPages::mnuFiles_Click()
{
    const QStringList files = QFileDialog::getOpenFileNames(m_window,
        QStringLiteral("Select a file or files to backup..."), QString(), QStringLiteral("All files (*)"));
    // The files go in one at a time, so each is also compared with those added before it from the
    // same choice. A cancelled dialog gives an empty list and changes nothing.
    for (const QString& file : files)
        StickIconOntoListView(QFile::encodeName(file));
    if (!files.isEmpty())
        tvBackupList->horizontalScrollBar()->setValue(0);
}

void EditorPages::mnuFolder_Click()
{
    // folder is filled by the call; if it stays empty, no folder was chosen and the list is left
    // alone.
    QByteArray folder;
    modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, m_window, QString());
    if (!folder.isEmpty())
        StickIconOntoListView(folder);
}

void EditorPages::tvBackupList_OLEDragDrop(const QList<QUrl>& files)
{
    for (const QUrl& file : files)
        StickIconOntoListView(QFile::encodeName(file.toLocalFile()));
    tvBackupList->horizontalScrollBar()->setValue(0);
}

// The entry point for sources the user adds. One that FindCovering finds already covered by the
// list is refused with a message; otherwise it is listed and noted in m_addedSources. Calling
// addSourceNodes directly skips both the test and the note.
void EditorPages::StickIconOntoListView(const QByteArray& strFile)
{
    // Read afresh for each source, so that a source added a moment ago takes part in the test.
    QByteArrayList listed;
    for (int i = 0; i < tvBackupList->topLevelItemCount(); ++i)
        listed << tvBackupList->topLevelItem(i)->data(0, kSourceRole).toByteArray();
    if (sourcelist::FindCovering(listed, strFile)) {
        platform::MsgBox(QString::fromLatin1(sourcelist::kDuplicateText), platform::vbOKOnly);
        return;
    }
    addSourceNodes({ strFile });
    m_addedSources << strFile;
}

// Appends one ticked item for each path and makes the last one current. Paths are neither tested
// for duplicates nor recorded as added, which makes the caller responsible for both.
void EditorPages::addSourceNodes(const QByteArrayList& paths)
{
    // The paths are looked up together, none waited on for long: a share that does not
    // answer holds the dialog no longer than once.
    const std::vector<platform::PathKind> found = platform::LookUp(paths);
    cVBALSysImageList icons;
    const bool haveIcons = icons.Create();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QByteArray& strFile = paths.at(i);
        auto* node = new QTreeWidgetItem;
        node->setText(0, QFile::decodeName(strFile));
        node->setData(0, kSourceRole, strFile);
        // The icon of its type as the main window's lists show it: a folder's, or a file's by
        // its name (none of it read, whatever stands at the name). A path the file system
        // cannot describe gets the unknown-item picture; one whose disk or share does not
        // answer is shown as that.
        const platform::PathKind kind = found[size_t(i)];
        if (kind == platform::PathKind::NoAnswer) {
            node->setIcon(0, NoAnswerIcon());
            node->setToolTip(0, NoAnswerTip());
        } else {
            node->setIcon(0,
                haveIcons && kind != platform::PathKind::Missing
                    ? icons.hIml()->icon(icons.ItemIndex(strFile, kind))
                    : m_window->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
        }
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        node->setCheckState(0, Qt::Checked);
        // The item is complete before it joins the tree. While it stands outside, setting its data
        // and tick emits no itemChanged, so tvBackupList_NodeCheck does not run for a new item.
        tvBackupList->addTopLevelItem(node);
        tvBackupList->setCurrentItem(node);
    }
    // cmdRemove_Click disables the button when the last source goes, so it has to be enabled again
    // here.
    if (!paths.isEmpty())
        cmdRemove->setEnabled(true);
}

void EditorPages::tvBackupList_NodeCheck(QTreeWidgetItem* Node)
{
    const bool ticked = Node->checkState(0) == Qt::Checked;
    const QColor colour = m_window->palette().color(ticked ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    // Setting the colour emits itemChanged again and leads back into this method. On that second
    // pass the colours are equal and nothing is set, which ends the cycle; without the comparison
    // it would call itself endlessly.
    if (Node->foreground(0).color() != colour)
        Node->setForeground(0, colour);
}

void EditorPages::cmdRemove_Click()
{
    const QList<QTreeWidgetItem*> selected = tvBackupList->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting the item also takes it out of the tree, so the count below already excludes it.
    delete selected.first();
    if (tvBackupList->topLevelItemCount() == 0)
        cmdRemove->setEnabled(false);
}

// --- Destinations ---

int16_t EditorPages::GetDestinationType(int Index)
{
    if (Index == -1) {
        const auto row = destinationrows::SelectedRow(lvDestinations);
        return row ? destinations::GetDestinationType(row->text) : int16_t(-1);
    }
    // Index 1 reads item 0. Index 0 asks for item -1, for which topLevelItem returns null.
    const QTreeWidgetItem* item = lvDestinations->topLevelItem(Index - 1);
    return item ? destinations::GetDestinationType(item->text(0)) : int16_t(0);
}

void EditorPages::cmdAddNewDest_Click()
{
    mnuNewDestination->popup(cmdAddNewDest->mapToGlobal(QPoint(0, cmdAddNewDest->height())));
}

namespace {

// The list has room for one more destination; otherwise says so.
bool roomForDestination(const QTreeWidget* list)
{
    // Tested before a dialog opens, so the user does not fill in a destination that cannot be
    // listed. Changing an existing row needs no such test, as the count stays the same.
    if (list->topLevelItemCount() < destinations::kMaxRows)
        return true;
    platform::MsgBox(QString::fromLatin1(destinations::kTooManyText), platform::vbExclamation | platform::vbOKOnly,
        AppTitle);
    return false;
}

} // namespace

void EditorPages::mnuLocalLANFolder_Click()
{
    if (!roomForDestination(lvDestinations))
        return;
    // The caller has to be set before exec, which does not return until the dialog closes: by then
    // the new row has been written. chkNew is not touched, since the dialog's constructor ticks it
    // for adding.
    frmLanAdd::SetCaller(m_window);
    frmLanAdd::instance()->exec();
}

void EditorPages::mnuFTPLocation_Click()
{
    if (!roomForDestination(lvDestinations))
        return;
    frmAddFTP::SetCaller(m_window);
    frmAddFTP::instance()->exec();
}

void EditorPages::mnuEmailAddress_Click()
{
    if (!roomForDestination(lvDestinations))
        return;
    const QString settings = QStringLiteral("Settings");
    const QByteArray to = modSettings::GetRegSetting(modQuillon::BrandingProduct, settings,
        QStringLiteral("txtEmailTo"), QByteArray());
    const QByteArray server = modSettings::GetRegSetting(modQuillon::BrandingProduct, settings,
        QStringLiteral("txtServer"), QByteArray());
    // An e-mail destination needs both a recipient and a server in the general settings. A setting
    // that was never stored comes back as the empty default and counts as missing.
    if (to.isEmpty() || server.isEmpty()) {
        const bool wizard = m_editor == pagerules::Editor::Wizard;
        platform::MsgBox((wizard ? QStringLiteral("SMTP email settings have not been entered yet.")
                                 : QStringLiteral("SMTP email settings have not been entered."))
                + QStringLiteral("\r\nPlease enter email details before using this type of destination"),
            wizard ? platform::vbOKOnly : platform::vbInformation);
        // Without a registered host the message is all the user gets. After the preferences close,
        // the method ends without testing again, so the menu item has to be chosen once more.
        if (EditorHost* host = editors::host())
            host->ShowPreferencesModal();
        return;
    }
    frmEmailAdd::SetCaller(m_window);
    frmEmailAdd::instance()->exec();
}

void EditorPages::cmdDestDetails_Click()
{
    if (lvDestinations->topLevelItemCount() == 0)
        return;
    // With rows listed but none selected the result is -1, which falls to default, as does 0 for
    // an unknown kind word: no dialog opens.
    switch (GetDestinationType(-1)) {
    case 1: {
        frmLanAdd::SetCaller(m_window);
        frmLanAdd* dialog = frmLanAdd::instance();
        // The caller is set first because a dialog finds the selected row through it. Clearing
        // chkNew has to come before exec, so that OK replaces the selected row instead of adding a
        // second one.
        dialog->LoadDetails();
        dialog->chkNew->setChecked(false);
        dialog->exec();
        break;
    }
    case 2: {
        frmAddFTP::SetCaller(m_window);
        frmAddFTP* dialog = frmAddFTP::instance();
        dialog->LoadDetails();
        dialog->chkNew->setChecked(false);
        dialog->exec();
        break;
    }
    case 3: {
        frmEmailAdd::SetCaller(m_window);
        frmEmailAdd* dialog = frmEmailAdd::instance();
        dialog->LoadDetails();
        dialog->chkNew->setChecked(false);
        dialog->exec();
        break;
    }
    default: break;
    }
}

void EditorPages::cmdRemoveDest_Click()
{
    // Works on the selection alone; with nothing selected the list stays as it is. The deleted
    // item leaves the list by itself, and its Tag goes with it.
    const QList<QTreeWidgetItem*> selected = lvDestinations->selectedItems();
    if (!selected.isEmpty())
        delete selected.first();
}

void EditorPages::cmdTimestampsSettings_Click()
{
    // The settings dialog learns its editor from this pointer, which therefore has to be set
    // before the dialog is shown, even if another editor used it earlier.
    frmTimeStampSettings::frmParent = m_window;
    frmTimeStampSettings::instance()->exec();
}
