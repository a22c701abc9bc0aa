/*
 * Lets the user choose the accuracy and format of a timestamp and how many old versions stay. The
 * dialog stores nothing itself: Form_Load reads the calling editor's labels through
 * callerLabels(), and cmdOK_Click writes them back, with the timestamps functions converting
 * between label texts and a DialogState of list positions and numbers. Choosing an accuracy
 * rebuilds the format list, so the accuracy has to be set before the format's position. Cancel
 * closes without touching the labels.
 */
#include "frmTimeStampSettings.h"

#include "gui/singlewindow.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "skinstep.h"
#include "timestampcaller.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>

namespace {

gui::SingleWindow<frmTimeStampSettings> s_window;

// The cast crosses from QWidget to the TimestampCaller interface, so it is decided at run time.
// With no caller, a destroyed one (the QPointer is then null) or a widget of another kind, empty
// Labels come back; Form_Load and cmdOK_Click test lblTSAccurancy for that.
TimestampCaller::Labels callerLabels()
{
    auto* caller = dynamic_cast<TimestampCaller*>(frmTimeStampSettings::frmParent.data());
    return caller ? caller->timestampLabels() : TimestampCaller::Labels();
}

} // namespace

// frmParent has to be set before the call that creates the dialog: the constructor ends in
// Form_Load, which already reads the caller's labels.
frmTimeStampSettings* frmTimeStampSettings::instance()
{
    return s_window.instance([] { return new frmTimeStampSettings; });
}

frmTimeStampSettings::frmTimeStampSettings()
{
    setObjectName(QStringLiteral("frmTimeStampSettings"));
    setWindowTitle(QStringLiteral("Timestamp Format Settings"));
    setModal(true);

    const char* const captions[] = { "Timestamp &accuracy up to:", "Timestamp &format:", "versions" };
    for (int i = 0; i < 3; ++i) {
        lblItem[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        lblItem[i]->setObjectName(QStringLiteral("lblItem_%1").arg(i));
    }
    cmbAccurancy = new QComboBox(this);
    cmbAccurancy->setObjectName(QStringLiteral("cmbAccurancy"));
    cmbAccurancy->addItems(
        { QStringLiteral("month"), QStringLiteral("day"), QStringLiteral("hour"), QStringLiteral("minute") });
    cmbAccurancy->setCurrentIndex(-1);
    cmbTimestampFormat = new QComboBox(this);
    cmbTimestampFormat->setObjectName(QStringLiteral("cmbTimestampFormat"));
    cmbTimestampFormat->setMinimumWidth(240);
    lblItem[0]->setBuddy(cmbAccurancy);
    lblItem[1]->setBuddy(cmbTimestampFormat);

    const char* const options[] = { "Keep all &versions (do not delete old backups)", "Keep only &last",
        "Keep &old versions for a period of" };
    for (int i = 0; i < 3; ++i) {
        optRemoveVersions[i] = new QRadioButton(QString::fromLatin1(options[i]), this);
        optRemoveVersions[i]->setObjectName(QStringLiteral("optRemoveVersions_%1").arg(i));
        // toggled fires for the button going off as well as for the one going on; only the latter
        // decides which inputs are enabled.
        connect(optRemoveVersions[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optRemoveVersions_Click(i);
        });
    }
    txtVersions = new QSpinBox(this);
    txtVersions->setObjectName(QStringLiteral("txtVersions"));
    // 0 can be typed, so that OK refuses it with a word instead of taking back an earlier value.
    txtVersions->setRange(0, timestamps::kMaxVersions);
    // Stands when there is no caller to supply a count; otherwise Form_Load replaces it.
    txtVersions->setValue(7);
    txtVersions->setEnabled(false);
    txtPeriod = new QSpinBox(this);
    txtPeriod->setObjectName(QStringLiteral("txtPeriod"));
    txtPeriod->setRange(timestamps::kMinPeriod, timestamps::kMaxPeriod);
    txtPeriod->setValue(30);
    txtPeriod->setEnabled(false);
    cmbPeriod = new QComboBox(this);
    cmbPeriod->setObjectName(QStringLiteral("cmbPeriod"));
    cmbPeriod->addItems({ QStringLiteral("days"), QStringLiteral("hours") });
    cmbPeriod->setEnabled(false);
    // The period row is not offered; its values still pass through the dialog.
    optRemoveVersions[2]->hide();
    txtPeriod->hide();
    cmbPeriod->hide();
    // Has to follow the creation of both spin boxes and cmbPeriod, because checking the option
    // runs optRemoveVersions_Click, which uses all three.
    optRemoveVersions[0]->setChecked(true);

    cmdOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblItem[0], 0, 0);
    grid->addWidget(cmbAccurancy, 0, 1, 1, 3);
    grid->addWidget(lblItem[1], 1, 0);
    grid->addWidget(cmbTimestampFormat, 1, 1, 1, 3);
    grid->addWidget(optRemoveVersions[0], 2, 0, 1, 4);
    auto* keepLast = new QHBoxLayout;
    keepLast->addWidget(optRemoveVersions[1]);
    keepLast->addWidget(txtVersions);
    keepLast->addWidget(lblItem[2]);
    keepLast->addStretch();
    grid->addLayout(keepLast, 3, 0, 1, 4);
    auto* keepPeriod = new QHBoxLayout;
    keepPeriod->addWidget(optRemoveVersions[2]);
    keepPeriod->addWidget(txtPeriod);
    keepPeriod->addWidget(cmbPeriod);
    keepPeriod->addStretch();
    grid->addLayout(keepPeriod, 4, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 5, 0, 1, 4);

    // Connected ahead of Form_Load, whose first selection relies on this handler to fill the
    // format list.
    connect(cmbAccurancy, &QComboBox::currentIndexChanged, this, &frmTimeStampSettings::cmbAccurancy_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmTimeStampSettings::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmTimeStampSettings::cmdCancel_Click);
    Form_Load();
}

void frmTimeStampSettings::Form_Load()
{
    // Going from -1 to "minute" is a change of index, so cmbAccurancy_Click runs and the format
    // list is filled even without a caller.
    cmbAccurancy->setCurrentIndex(3);
    cmbPeriod->setCurrentIndex(0);

    const TimestampCaller::Labels from = callerLabels();
    // This one test stands for the whole group: a caller that gives lblTSAccurancy has to give the
    // other labels too.
    if (from.lblTSAccurancy) {
        timestamps::LabelTexts texts;
        texts.accurancy = from.lblTSAccurancy->text();
        // lblTSFormat is the one label not read: the list selects by position, and cmdOK_Click
        // writes the format text anew.
        texts.formatIndex = from.lblTSFormatIndex->text();
        texts.deleteMode = from.lblTSDelete->text();
        texts.keepVersions = from.lblTSDeleteParam0->text();
        texts.period = from.lblTSDeleteParam1->text();
        texts.periodUnit = from.lblTSDeleteParam2->text();
        const timestamps::DialogState state = timestamps::LoadLabels(texts);
        // The order counts: a changed accuracy refills the format list and selects its default, so
        // the stored position must follow. An accuracy of 3 is already selected and sends no
        // signal, but the list filled above is then the right one.
        cmbAccurancy->setCurrentIndex(state.accuracy);
        cmbTimestampFormat->setCurrentIndex(state.position);
        // Mode 2 checks the hidden option, which cmdOK_Click then reads back as 2 unless the user
        // picks another.
        optRemoveVersions[state.mode]->setChecked(true);
        txtVersions->setValue(state.versions);
        txtPeriod->setValue(state.period);
        cmbPeriod->setCurrentIndex(state.unit);
    }
    editors::SkinStep(this);
}

// Rebuilds the format list for the chosen accuracy. The entries show what each format makes of one
// sample time, derived from the present clock and taken once so that the previews agree with each
// other.
void frmTimeStampSettings::cmbAccurancy_Click()
{
    const int accuracy = cmbAccurancy->currentIndex();
    const QDateTime start = timestamps::ProgramStart(platform::Clock::instance().now());
    cmbTimestampFormat->clear();
    // m_formats and the combo box entries run in step: entry i is the preview of format i.
    m_formats = timestamps::FormatsFor(accuracy);
    for (const QString& format : m_formats)
        cmbTimestampFormat->addItem(timestamps::Preview(format, start));
    // With no formats the box stays empty and its index remains -1.
    if (!m_formats.isEmpty())
        cmbTimestampFormat->setCurrentIndex(timestamps::DefaultPosition(accuracy));
}

// Opens only the inputs of the chosen option: 1 the count, 2 the period and its unit, 0 none of
// them.
void frmTimeStampSettings::optRemoveVersions_Click(int Index)
{
    txtVersions->setEnabled(Index == 1);
    txtPeriod->setEnabled(Index == 2);
    cmbPeriod->setEnabled(Index == 2);
}

// Gathers the widgets into a DialogState and converts that to label texts. The only refusal comes
// before the first label is written, so the caller never receives half a result.
void frmTimeStampSettings::cmdOK_Click()
{
    timestamps::DialogState state;
    state.accuracy = cmbAccurancy->currentIndex();
    state.position = cmbTimestampFormat->currentIndex();
    state.mode = 0;
    for (int i = 0; i < 3; ++i) {
        if (optRemoveVersions[i]->isChecked())
            state.mode = i;
    }
    state.versions = txtVersions->value();
    // The box admits 0, so the lower limit is enforced here, and for option 1 alone. With "Keep
    // only last" and 0 the message names the range, the focus returns to the count and the dialog
    // stays open.
    if (state.mode == 1 && state.versions < timestamps::kMinVersions) {
        platform::MsgBox(QStringLiteral("Keep only last: please type a number of versions from %1 to %2.")
                             .arg(timestamps::kMinVersions)
                             .arg(timestamps::kMaxVersions),
            platform::vbExclamation);
        txtVersions->setFocus();
        return;
    }
    state.period = txtPeriod->value();
    state.unit = cmbPeriod->currentIndex();
    const timestamps::LabelTexts texts = timestamps::WriteLabels(state);

    // Looked up again because the caller may have been destroyed since Form_Load; in that case
    // nothing is written and the dialog just closes.
    const TimestampCaller::Labels to = callerLabels();
    if (to.lblTSAccurancy) {
        to.lblTSAccurancy->setText(texts.accurancy);
        to.lblTSFormat->setText(texts.format);
        to.lblTSFormatIndex->setText(texts.formatIndex);
        to.lblTSDelete->setText(texts.deleteMode);
        to.lblTSDeleteParam0->setText(texts.keepVersions);
        to.lblTSDeleteParam1->setText(texts.period);
        to.lblTSDeleteParam2->setText(texts.periodUnit);
    }
    unload();
}

void frmTimeStampSettings::cmdCancel_Click()
{
    unload();
}

void frmTimeStampSettings::unload()
{
    s_window.unload(this);
}
