#include "frmWizard.h"

#include "SchedulePage.h"
#include "editorhost.h"
#include "frmAddFTP.h"
#include "frmEmailAdd.h"
#include "frmLanAdd.h"
#include "frmTimeStampSettings.h"
#include "pagerules.h"
#include "skinstep.h"
#include "sourcelist.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/views.h"
#include "gui/modBrowseFolder.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "sourcetree.h"

namespace {

QPointer<frmWizard> s_instance;

constexpr int kSourceRole = Qt::UserRole; // a source node's path, as bytes

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(wrap);
    return label;
}

QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QLineEdit* makeEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QAction* makeAction(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

QWidget* makePage(const QString& name, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    return page;
}

void setStepLabel(QLabel* lblStep, int step)
{
    lblStep->setText(QString::number(step));
}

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
    if (!s_instance || s_instance->m_unloaded)
        s_instance = new frmWizard;
    return s_instance;
}

frmWizard::frmWizard()
{
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("New Item Wizard - Step 1: Choose Item Type"));
    setModal(true);
    setMinimumSize(620, 460);

    buildPage1();
    buildPage2();
    buildPage3();
    buildPage4();
    buildPage5();
    pctStep6 = new SchedulePage(SchedulePage::Variant::Wizard, this);
    buildPage7();

    lblStep = makeLabel(QStringLiteral("lblStep"), QStringLiteral("1"), this);
    lblStep->hide();
    cmdBack = makeButton(QStringLiteral("cmdBack"), QStringLiteral("Back"), this);
    cmdNext = makeButton(QStringLiteral("cmdNext"), QStringLiteral("Next"), this);
    cmdCancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), this);
    cmdNext->setDefault(true);

    auto* pages = new QVBoxLayout;
    for (QWidget* page : { pctStep1, pctStep2, pctStep3, pctStep4, pctStep5, static_cast<QWidget*>(pctStep6), pctStep7 })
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
    views::setWizard(m_view.get());
    Form_Load();
}

frmWizard::~frmWizard()
{
    if (views::wizard() == m_view.get())
        views::setWizard(nullptr);
}

std::vector<SourceNode> frmWizard::SourcesView::tvBackupList() const
{
    std::vector<SourceNode> nodes;
    for (int i = 0; i < m_wizard->tvBackupList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* node = m_wizard->tvBackupList->topLevelItem(i);
        nodes.push_back({ node->data(0, kSourceRole).toByteArray(), node->checkState(0) == Qt::Checked });
    }
    return nodes;
}

void frmWizard::buildPage1()
{
    pctStep1 = makePage(QStringLiteral("pctStep1"), this);
    SkinLabel10 = makeLabel(QStringLiteral("SkinLabel10"),
        QStringLiteral("Welcome to the New Item Wizard. It will help you set up a new backup item with step-by-step instructions."),
        pctStep1);
    SkinLabel20 = makeLabel(QStringLiteral("SkinLabel20"),
        QStringLiteral("This software organizes data into items.  To backup or restore your data, you need to create an item "
                       "defining which files to operate with, where to transfer them, and when to update the content."),
        pctStep1);
    SkinLabel21 = makeLabel(QStringLiteral("SkinLabel21"), QStringLiteral("Enter a name for your new item:"), pctStep1);
    txtItemName = makeEdit(QStringLiteral("txtItemName"), pctStep1);
    txtItemName->setText(QStringLiteral("New Item"));
    txtItemName->setToolTip(QStringLiteral("Enter a non-empty unique name for your item"));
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
        connect(optBackupType[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optBackupType_Click(i);
        });
    }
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
    txtItemName->installEventFilter(this);
}

void frmWizard::buildPage2()
{
    pctStep2 = makePage(QStringLiteral("pctStep2"), this);
    SkinLabel6 = makeLabel(QStringLiteral("SkinLabel6"), QStringLiteral("Use the \"Add\" button to choose files/folders to backup."), pctStep2);
    SkinLabel7 = makeLabel(QStringLiteral("SkinLabel7"), QStringLiteral("Remove checkmarks to exclude selected files/folders."), pctStep2);
    tvBackupList = new SourceTree(pctStep2);
    tvBackupList->setObjectName(QStringLiteral("tvBackupList"));
    tvBackupList->setHeaderHidden(true);
    tvBackupList->setRootIsDecorated(false);
    tvBackupList->setColumnCount(1);
    // Long paths widen the column (scrolling sideways) instead of being cut short.
    tvBackupList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvBackupList->header()->setStretchLastSection(true);
    tvBackupList->onDrop = [this](const QList<QUrl>& files) { tvBackupList_OLEDragDrop(files); };
    cmdAdd = makeButton(QStringLiteral("cmdAdd"), QStringLiteral("Add"), pctStep2);
    cmdRemove = makeButton(QStringLiteral("cmdRemove"), QStringLiteral("Remove"), pctStep2);
    mnuSelectSource = new QMenu(this);
    mnuSelectSource->setObjectName(QStringLiteral("mnuSelectSource"));
    mnuFolder = makeAction(mnuSelectSource, QStringLiteral("mnuFolder"), QStringLiteral("Fol&der..."));
    mnuFiles = makeAction(mnuSelectSource, QStringLiteral("mnuFiles"), QStringLiteral("&Files..."));
    SkinLabel8 = makeLabel(QStringLiteral("SkinLabel8"), QStringLiteral("Include masks: the program will process only these files"), pctStep2);
    txtIncludeMasks = makeEdit(QStringLiteral("txtIncludeMasks"), pctStep2);
    txtIncludeMasks->setText(QStringLiteral("*.*"));
    txtIncludeMasks->setToolTip(QStringLiteral("This pattern defines files to be included."));
    txtIncludeMasks->setMaxLength(250);
    SkinLabel9 = makeLabel(QStringLiteral("SkinLabel9"), QStringLiteral("Exclude masks: the program will ignore these files"), pctStep2);
    txtExcludeMasks = makeEdit(QStringLiteral("txtExcludeMasks"), pctStep2);
    txtExcludeMasks->setToolTip(QStringLiteral("This pattern defines files to exclude from backup set"));
    txtExcludeMasks->setMaxLength(250);
    SkinLabel19 = makeLabel(QStringLiteral("SkinLabel19"), QStringLiteral("Separate multiple masks with a coma (i.e. *.bak, *.old)"), pctStep2);
    chkToFolders = new QCheckBox(QStringLiteral("Include Subfolders"), pctStep2);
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

    connect(cmdAdd, &QPushButton::clicked, this, &frmWizard::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmWizard::cmdRemove_Click);
    connect(mnuFolder, &QAction::triggered, this, &frmWizard::mnuFolder_Click);
    connect(mnuFiles, &QAction::triggered, this, &frmWizard::mnuFiles_Click);
    connect(tvBackupList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { tvBackupList_NodeCheck(node); });
    txtIncludeMasks->installEventFilter(this);
    txtExcludeMasks->installEventFilter(this);
}

void frmWizard::buildPage3()
{
    pctStep3 = makePage(QStringLiteral("pctStep3"), this);
    SkinLabel5 = makeLabel(QStringLiteral("SkinLabel5"),
        QStringLiteral("Select destination(s) for the backup set. You can backup your data locally, at a remote FTP server or at "
                       "an email address.  Note that files that are backed up to an email address must be restored manually."),
        pctStep3);
    lvDestinations = new QTreeWidget(pctStep3);
    lvDestinations->setObjectName(QStringLiteral("lvDestinations"));
    lvDestinations->setRootIsDecorated(false);
    lvDestinations->setColumnCount(2);
    lvDestinations->setHeaderLabels({ QStringLiteral("Destination"), QStringLiteral("Details") });
    lvDestinations->setColumnWidth(0, 120);
    lvDestinations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cmdAddNewDest = makeButton(QStringLiteral("cmdAddNewDest"), QStringLiteral("Add New Destination"), pctStep3);
    cmdDestDetails = makeButton(QStringLiteral("cmdDestDetails"), QStringLiteral("Details"), pctStep3);
    cmdRemoveDest = makeButton(QStringLiteral("cmdRemoveDest"), QStringLiteral("Remove"), pctStep3);
    mnuNewDestination = new QMenu(this);
    mnuNewDestination->setObjectName(QStringLiteral("mnuNewDestination"));
    mnuLocalLANFolder = makeAction(mnuNewDestination, QStringLiteral("mnuLocalLANFolder"), QStringLiteral("Local or LAN folder"));
    mnuFTPLocation = makeAction(mnuNewDestination, QStringLiteral("mnuFTPLocation"), QStringLiteral("FTP Location"));
    mnuEmailAddress = makeAction(mnuNewDestination, QStringLiteral("mnuEmailAddress"), QStringLiteral("Email Address"));
    Frame9 = new QGroupBox(QStringLiteral("Rotation"), pctStep3);
    Frame9->setObjectName(QStringLiteral("Frame9"));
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

    connect(cmdAddNewDest, &QPushButton::clicked, this, &frmWizard::cmdAddNewDest_Click);
    connect(cmdDestDetails, &QPushButton::clicked, this, &frmWizard::cmdDestDetails_Click);
    connect(cmdRemoveDest, &QPushButton::clicked, this, &frmWizard::cmdRemoveDest_Click);
    connect(mnuLocalLANFolder, &QAction::triggered, this, &frmWizard::mnuLocalLANFolder_Click);
    connect(mnuFTPLocation, &QAction::triggered, this, &frmWizard::mnuFTPLocation_Click);
    connect(mnuEmailAddress, &QAction::triggered, this, &frmWizard::mnuEmailAddress_Click);
    // A double click opens the row's dialog, as starting to edit a row's text would.
    connect(lvDestinations, &QTreeWidget::itemDoubleClicked, this, [this] { cmdDestDetails_Click(); });
}

void frmWizard::buildPage4()
{
    pctStep4 = makePage(QStringLiteral("pctStep4"), this);
    SkinLabel18 = makeLabel(QStringLiteral("SkinLabel18"),
        QStringLiteral("Timestamps can be added to your backup file name in order to keep multiple copies of your backups "
                       "organized by date.  If you have available disk space to keep multiple copies of your backup files, "
                       "this is highly recommended."),
        pctStep4);
    chkTimestamps = new QCheckBox(QStringLiteral("Store Backups With Timestamps"), pctStep4);
    chkTimestamps->setObjectName(QStringLiteral("chkTimestamps"));
    cmdTimestampsSettings = makeButton(QStringLiteral("cmdTimestampsSettings"), QStringLiteral("Time Stamp Settings"), pctStep4);
    const std::pair<QLabel**, const char*> hidden[] = {
        { &lblTSAccurancy, "3" },
        { &lblTSFormat, "mmmm dd, yyyy# (hh.mm)" },
        { &lblTSFormatIndex, "3" },
        { &lblTSDelete, "0" },
        { &lblTSDeleteParam0, "7" },
        { &lblTSDeleteParam1, "30" },
        { &lblTSDeleteParam2, "0" },
    };
    const char* const names[] = { "lblTSAccurancy", "lblTSFormat", "lblTSFormatIndex", "lblTSDelete", "lblTSDeleteParam0",
        "lblTSDeleteParam1", "lblTSDeleteParam2" };
    for (size_t i = 0; i < std::size(hidden); ++i) {
        *hidden[i].first = makeLabel(QString::fromLatin1(names[i]), QString::fromLatin1(hidden[i].second), pctStep4, false);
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

    connect(chkTimestamps, &QCheckBox::toggled, this, &frmWizard::chkTimestamps_Click);
    connect(cmdTimestampsSettings, &QPushButton::clicked, this, &frmWizard::cmdTimestampsSettings_Click);
}

void frmWizard::buildPage5()
{
    pctStep5 = makePage(QStringLiteral("pctStep5"), this);
    SkinLabel4 = makeLabel(QStringLiteral("SkinLabel4"),
        QStringLiteral("Your files can be compressed in .ZIP format and/or encrypted to conserve space and provide extra "
                       "security, or stored in their original format for added convenience."),
        pctStep5);
    Frame4 = new QGroupBox(QStringLiteral("Choose compression type"), pctStep5);
    Frame4->setObjectName(QStringLiteral("Frame4"));
    const char* const captions[] = { "No compression, backup each file individually",
        "Compress all my files into one .ZIP file (7000 Files Max)", "Compress my files individually into many .ZIP files" };
    auto* compression = new QGridLayout(Frame4);
    for (int i = 0; i < 3; ++i) {
        optCompressionType[i] = new QRadioButton(QString::fromLatin1(captions[i]), Frame4);
        optCompressionType[i]->setObjectName(QStringLiteral("optCompressionType_%1").arg(i));
        compression->addWidget(optCompressionType[i], i, 0, 1, 2);
        connect(optCompressionType[i], &QRadioButton::toggled, this, [this, i](bool on) {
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
    optCompressionType[0]->setChecked(true);

    Frame5 = new QGroupBox(QStringLiteral("Encryption"), pctStep5);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    SkinLabel15 = makeLabel(QStringLiteral("SkinLabel15"), QStringLiteral("Method:"), Frame5, false);
    cmbProtection = new QComboBox(Frame5);
    cmbProtection->setObjectName(QStringLiteral("cmbProtection"));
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

    connect(cmbProtection, &QComboBox::currentIndexChanged, this, &frmWizard::cmbProtection_Click);
    connect(txtBFPassword, &QLineEdit::textChanged, this, &frmWizard::ValidatePassword);
    connect(txtBFConfirmation, &QLineEdit::textChanged, this, &frmWizard::ValidatePassword);
    for (QLineEdit* edit : { txtZIPName, txtBFPassword, txtBFConfirmation })
        edit->installEventFilter(this);
}

void frmWizard::buildPage7()
{
    pctStep7 = makePage(QStringLiteral("pctStep7"), this);
    SkinLabel13 = makeLabel(QStringLiteral("SkinLabel13"),
        QStringLiteral("You have set all properties of the new item. Push 'Finish' button to create the item, or 'Back' button "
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

void frmWizard::Form_Load()
{
    HideSteps();
    cmbProtection->setCurrentIndex(0);
    cmbProtection_Click();
    ValidatePassword();
    modErrHandler::Guard("frmWizard.Form_Load()", {}, [&] {
        txtItemName->setText(pagerules::DefaultSetName(platform::baseSubFolder("data")));
    });
    const QDateTime start = schedule::DefaultStart(platform::Clock::instance().now());
    pctStep6->dtDate->setDate(start.date());
    pctStep6->dtTime->setTime(start.time());
    pctStep6->FillDayLists();
    cmdBack->setEnabled(false);
    editors::SkinStep(this);
    pctStep1->show();
}

TimestampCaller::Labels frmWizard::timestampLabels()
{
    return { lblTSAccurancy, lblTSFormat, lblTSFormatIndex, lblTSDelete, lblTSDeleteParam0, lblTSDeleteParam1, lblTSDeleteParam2 };
}

void frmWizard::HideSteps()
{
    for (QWidget* page : { pctStep1, pctStep2, pctStep3, pctStep4, pctStep5, static_cast<QWidget*>(pctStep6), pctStep7 })
        page->hide();
}

void frmWizard::showStep(QWidget* page, const QString& caption)
{
    setWindowTitle(caption);
    page->show();
}

bool frmWizard::ValidateStep()
{
    pagerules::PageValues values;
    values.itemName = txtItemName->text();
    try {
        values.dataFolder = platform::baseSubFolder("data");
    } catch (const std::exception&) {
        // No data folder: no set file can clash with the name; writing will report it.
    }
    values.sourceCount = tvBackupList->topLevelItemCount();
    values.destinationCount = lvDestinations->topLevelItemCount();
    values.zipName = txtZIPName->text();
    values.protection = cmbProtection->currentIndex();
    values.password = txtBFPassword->text();
    values.confirmation = txtBFConfirmation->text();
    const QDateTime oneOff = schedule::OneOffStart(pctStep6->state());
    if (oneOff.isValid())
        values.oneOffStart = oneOff;
    values.now = platform::Clock::instance().now();

    const int step = lblStep->text().toInt();
    const pagerules::StepCheck check = pagerules::ValidateStep(step, values, pagerules::Editor::Wizard);
    if (!check.ok) {
        if (!check.message.isEmpty())
            platform::MsgBox(check.message, platform::vbExclamation | platform::vbOKOnly, AppTitle);
        return false;
    }
    if (step == 5 && values.protection != 0)
        PasswordsMatch = true;
    return true;
}

void frmWizard::copyStep(int step)
{
    BackupSetRecord& s = NewSet;
    switch (step) {
    case 1:
        s.ItemName = bytes(txtItemName);
        s.ItemType = optItemType[1]->isChecked() && !optItemType[0]->isChecked() ? 1 : 0;
        break;
    case 2:
        s.Exclude = bytes(txtExcludeMasks);
        s.ExcludeFolders = chkToFolders->isChecked();
        s.Include = bytes(txtIncludeMasks);
        break;
    case 3: {
        const int rows = std::min(lvDestinations->topLevelItemCount(), int(BackupSetRecord::kMaxDestinations));
        s.DestCount = int16_t(rows);
        for (int i = 1; i <= rows; ++i)
            s.Dest(i) = destinations::ToDestination(destinationrows::RowOf(lvDestinations->topLevelItem(i - 1)));
        s.RotationType = optRotation[0]->isChecked() ? 1 : 2;
        break;
    }
    case 4:
        s.BackupType = optBackupType[1]->isChecked() && !optBackupType[0]->isChecked() ? 1 : 0;
        s.UseTimeStamp = chkTimestamps->isChecked();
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
            if (optCompressionType[i]->isChecked()) {
                s.Compression = int16_t(i);
                break;
            }
        }
        s.ProtectData = int16_t(cmbProtection->currentIndex());
        s.BFPassword = s.ProtectData != 0 ? bytes(txtBFPassword) : QByteArray();
        s.ZIPName = bytes(txtZIPName);
        s.Quality = "5";
        break;
    case 6:
        schedule::EncodeWizard(pctStep6->state(), s);
        break;
    default:
        break;
    }
}

void frmWizard::cmdNext_Click()
{
    if (!ValidateStep())
        return;
    const int step = lblStep->text().toInt();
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
    case 2:
        showStep(pctStep3, QStringLiteral("New Backup Set Wizard - Step 3: Select Backup Destination"));
        break;
    case 3:
        showStep(pctStep4, QStringLiteral("New Backup Set Wizard - Step 4: Timestamps"));
        break;
    case 4:
        showStep(pctStep5, QStringLiteral("New Backup Set Wizard - Step 5: Compression and Encryption"));
        if (txtZIPName->text().isEmpty())
            txtZIPName->setText(pagerules::DefaultZipName(txtItemName->text()));
        break;
    case 5:
        showStep(pctStep6, QStringLiteral("New Backup Set Wizard - Step 6: Scheduling"));
        break;
    case 6:
        showStep(pctStep7, QStringLiteral("New Backup Set Wizard - Step 7: Complete!"));
        cmdNext->setText(QStringLiteral("Finish"));
        txtReport->setPlainText(pagerules::SummaryText(NewSet));
        break;
    default:
        return;
    }
    copyStep(step);
    setStepLabel(lblStep, step + 1);
}

void frmWizard::Finish()
{
    QString failure;
    const bool written = modErrHandler::Guard("frmWizard.cmdNext_Click()", {}, [&] {
        try {
            modGeneral::WriteProject();
        } catch (...) {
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
    const QByteArray name = NewSet.ItemName;
    if (EditorHost* host = editors::host()) {
        host->LoadBackupSets();
        host->SelectSetByName(name);
    }
    unload();
}

void frmWizard::cmdBack_Click()
{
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
        for (QRadioButton* option : optCompressionType) {
            if (option->isChecked())
                option->setFocus();
        }
        break;
    case 7:
        pctStep7->hide();
        showStep(pctStep6, QStringLiteral("New Backup Set Wizard - Step 6: Scheduling"));
        cmdNext->setText(QStringLiteral("Next >"));
        break;
    default:
        return;
    }
    setStepLabel(lblStep, step - 1);
}

void frmWizard::cmdCancel_Click()
{
    unload();
}

void frmWizard::unload()
{
    m_unloaded = true;
    if (views::wizard() == m_view.get())
        views::setWizard(nullptr);
    hide();
    deleteLater();
}

void frmWizard::optItemType_Click(int Index)
{
    cmdNext->setEnabled(Index == 0);
}

void frmWizard::optBackupType_Click(int Index)
{
    NewSet.Incremental = Index == 1;
}

void frmWizard::chkTimestamps_Click()
{
    cmdTimestampsSettings->setEnabled(chkTimestamps->isChecked());
}

void frmWizard::cmbProtection_Click()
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

void frmWizard::optCompressionType_Click(int Index)
{
    txtZIPName->setEnabled(Index == 1);
}

void frmWizard::ValidatePassword()
{
    const auto match = pagerules::ValidatePassword(txtBFPassword->text(), txtBFConfirmation->text());
    PasswordsMatch = match != pagerules::PasswordMatch::Different;
    lblPasswordMatch->setText(QString());
    lblPasswordMatch->setAutoFillBackground(match != pagerules::PasswordMatch::BothEmpty);
    if (match == pagerules::PasswordMatch::BothEmpty) {
        lblPasswordMatch->update();
        return;
    }
    const QColor colour = match == pagerules::PasswordMatch::Equal ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00);
    QPalette palette = lblPasswordMatch->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Window, colour);
    lblPasswordMatch->setPalette(palette);
}

bool frmWizard::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Select the whole text once the click that brought the focus has been handled.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    } else if (edit == txtZIPName && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->text() == QLatin1String(" ")) {
            txtZIPName->insert(QString(pagerules::ZipNameKeyPress(u' ')));
            return true;
        }
    } else if (edit == txtZIPName && event->type() == QEvent::FocusOut) {
        txtZIPName->setText(pagerules::ZipNameLostFocus(txtZIPName->text()));
    }
    return QDialog::eventFilter(watched, event);
}

// --- Sources ---

void frmWizard::cmdAdd_Click()
{
    mnuSelectSource->popup(cmdAdd->mapToGlobal(QPoint(0, cmdAdd->height())));
}

void frmWizard::mnuFiles_Click()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Select a file or files to backup..."),
        QString(), QStringLiteral("All files (*)"));
    for (const QString& file : files)
        StickIconOntoListView(QFile::encodeName(file));
    if (!files.isEmpty())
        tvBackupList->horizontalScrollBar()->setValue(0);
}

void frmWizard::mnuFolder_Click()
{
    QByteArray folder;
    modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, this, QString());
    if (!folder.isEmpty())
        StickIconOntoListView(folder);
}

void frmWizard::tvBackupList_OLEDragDrop(const QList<QUrl>& files)
{
    for (const QUrl& file : files)
        StickIconOntoListView(QFile::encodeName(file.toLocalFile()));
    tvBackupList->horizontalScrollBar()->setValue(0);
}

void frmWizard::StickIconOntoListView(const QByteArray& strFile)
{
    QByteArrayList listed;
    for (int i = 0; i < tvBackupList->topLevelItemCount(); ++i)
        listed << tvBackupList->topLevelItem(i)->data(0, kSourceRole).toByteArray();
    if (sourcelist::FindCovering(listed, strFile)) {
        platform::MsgBox(QString::fromLatin1(sourcelist::kDuplicateText), platform::vbOKOnly);
        return;
    }
    const QString path = QFile::decodeName(strFile);
    auto* node = new QTreeWidgetItem;
    node->setText(0, path);
    node->setData(0, kSourceRole, strFile);
    // A path the file system cannot describe gets the unknown-item picture.
    const QFileInfo info(path);
    node->setIcon(0, info.exists() ? QFileIconProvider().icon(info) : style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Checked);
    tvBackupList->addTopLevelItem(node);
    tvBackupList->setCurrentItem(node);
    cmdRemove->setEnabled(true);
}

void frmWizard::tvBackupList_NodeCheck(QTreeWidgetItem* Node)
{
    const bool ticked = Node->checkState(0) == Qt::Checked;
    const QColor colour = palette().color(ticked ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    if (Node->foreground(0).color() != colour)
        Node->setForeground(0, colour);
}

void frmWizard::cmdRemove_Click()
{
    const QList<QTreeWidgetItem*> selected = tvBackupList->selectedItems();
    if (selected.isEmpty())
        return;
    delete selected.first();
    if (tvBackupList->topLevelItemCount() == 0)
        cmdRemove->setEnabled(false);
}

// --- Destinations ---

int16_t frmWizard::GetDestinationType(int Index)
{
    if (Index == -1) {
        const auto row = destinationrows::SelectedRow(lvDestinations);
        return row ? destinations::GetDestinationType(row->text) : int16_t(-1);
    }
    const QTreeWidgetItem* item = lvDestinations->topLevelItem(Index - 1);
    return item ? destinations::GetDestinationType(item->text(0)) : int16_t(0);
}

void frmWizard::cmdAddNewDest_Click()
{
    mnuNewDestination->popup(cmdAddNewDest->mapToGlobal(QPoint(0, cmdAddNewDest->height())));
}

namespace {

// The list has room for one more destination; otherwise says so.
bool roomForDestination(const QTreeWidget* list)
{
    if (list->topLevelItemCount() < destinations::kMaxRows)
        return true;
    platform::MsgBox(QString::fromLatin1(destinations::kTooManyText), platform::vbExclamation | platform::vbOKOnly, AppTitle);
    return false;
}

} // namespace

void frmWizard::mnuLocalLANFolder_Click()
{
    if (!roomForDestination(lvDestinations))
        return;
    frmLanAdd::SetCaller(this);
    frmLanAdd::instance()->exec();
}

void frmWizard::mnuFTPLocation_Click()
{
    if (!roomForDestination(lvDestinations))
        return;
    frmAddFTP::SetCaller(this);
    frmAddFTP::instance()->exec();
}

void frmWizard::mnuEmailAddress_Click()
{
    if (!roomForDestination(lvDestinations))
        return;
    const QString settings = QStringLiteral("Settings");
    const QByteArray to = modSettings::GetRegSetting(modQuillon::BrandingProduct, settings, QStringLiteral("txtEmailTo"), QByteArray());
    const QByteArray server = modSettings::GetRegSetting(modQuillon::BrandingProduct, settings, QStringLiteral("txtServer"), QByteArray());
    if (to.isEmpty() || server.isEmpty()) {
        platform::MsgBox(QStringLiteral("SMTP email settings have not been entered yet.\r\n"
                                        "Please enter email details before using this type of destination"),
            platform::vbOKOnly);
        if (EditorHost* host = editors::host())
            host->ShowPreferencesModal();
        return;
    }
    frmEmailAdd::SetCaller(this);
    frmEmailAdd::instance()->exec();
}

void frmWizard::cmdDestDetails_Click()
{
    if (lvDestinations->topLevelItemCount() == 0)
        return;
    switch (GetDestinationType(-1)) {
    case 1: {
        frmLanAdd::SetCaller(this);
        frmLanAdd* dialog = frmLanAdd::instance();
        dialog->LoadDetails();
        dialog->chkNew->setChecked(false);
        dialog->exec();
        break;
    }
    case 2: {
        frmAddFTP::SetCaller(this);
        frmAddFTP* dialog = frmAddFTP::instance();
        dialog->LoadDetails();
        dialog->chkNew->setChecked(false);
        dialog->exec();
        break;
    }
    case 3: {
        frmEmailAdd::SetCaller(this);
        frmEmailAdd* dialog = frmEmailAdd::instance();
        dialog->LoadDetails();
        dialog->chkNew->setChecked(false);
        dialog->exec();
        break;
    }
    default:
        break;
    }
}

void frmWizard::cmdRemoveDest_Click()
{
    const QList<QTreeWidgetItem*> selected = lvDestinations->selectedItems();
    if (!selected.isEmpty())
        delete selected.first();
}

void frmWizard::cmdTimestampsSettings_Click()
{
    frmTimeStampSettings::frmParent = this;
    frmTimeStampSettings::instance()->exec();
}
