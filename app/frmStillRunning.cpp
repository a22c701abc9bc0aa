/*
 * Tells the user that closing or hiding the main window left the program running, and offers to
 * silence the notice or to exit completely from now on. The constructor builds the controls and
 * Form_Load fills in the texts that depend on the branding and the tray. Ok stores the ticked
 * choices as preferences, which the main window reads when it is closed or hidden, and may start
 * the exit itself. Both Ok and the close box end by unloading the single instance.
 */
#include "frmStillRunning.h"

#include "app/frmMain.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

gui::SingleWindow<frmStillRunning> s_window;

// A preference that was never stored reads as "0", the same as a box left unticked.
QByteArray preference(const char* name)
{
    return modSettings::GetRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QLatin1String(name),
        "0");
}

// Writes only "1": a box left unticked keeps whatever is stored, so a choice made here is not
// taken back here.
void savePreference(const char* name)
{
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QLatin1String(name), "1");
}

} // namespace

frmStillRunning* frmStillRunning::instance()
{
    return s_window.instance([] { return new frmStillRunning(); }, &frmStillRunning::Form_Load);
}

frmStillRunning* frmStillRunning::loaded()
{
    return s_window.loaded();
}

void frmStillRunning::unload()
{
    s_window.unload();
}

frmStillRunning::frmStillRunning()
{
    setObjectName(QStringLiteral("frmStillRunning"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    // Takes the member by reference, so one call both sets the pointer and adds the label to the
    // layout; the order of calls is the order on screen. The text stays empty until Form_Load.
    auto label = [this, layout](QLabel*& member, const char* name) {
        member = namedcontrols::makeLabel(QLatin1String(name), QString(), this);
        layout->addWidget(member);
    };
    label(Label1, "Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    label(Label2, "Label2");
    chkNoShow = new QCheckBox(QStringLiteral("Don't show this reminder again"), this);
    chkNoShow->setObjectName(QStringLiteral("chkNoShow"));
    layout->addWidget(chkNoShow);
    chkAlwaysExit = new QCheckBox(
        QStringLiteral("Always exit completely when I close the program, don't run scheduled events."), this);
    chkAlwaysExit->setObjectName(QStringLiteral("chkAlwaysExit"));
    layout->addWidget(chkAlwaysExit);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cmdOK = new QPushButton(QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setMinimumWidth(90);
    buttons->addWidget(cmdOK);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &frmStillRunning::cmdOK_Click);
    setMinimumWidth(460);
}

void frmStillRunning::Form_Load()
{
    modErrHandler::Guard("frmStillRunning.Form_Load", {}, [&] {
        if (preference("chkAlwaysExit") == "1") {
            setVisible(false);
            if (frmMain* main = frmMain::loaded())
                main->UnloadWindow(frmMain::UnloadMode::Program);
        }
        const QString product = modQuillon::BrandingProduct;
        setWindowTitle(product + QStringLiteral(" is still running."));
        Label1->setText(product + QStringLiteral(" is still running."));
        // Without a tray the main window stays on the taskbar, minimised.
        Label2->setText(product
            + (QSystemTrayIcon::isSystemTrayAvailable()
                    ? QStringLiteral(
                        " will continue to run in the system tray so that scheduled backup sets will be executed.")
                    : QStringLiteral(" will continue to run, its window minimised, so that scheduled backup sets will "
                                     "be executed.")));
        if (modQuillon::SkinEnabled)
            modSkin::SkinForm(this);
    });
}

void frmStillRunning::cmdOK_Click()
{
    if (chkNoShow->isChecked())
        savePreference("chkNoShow");
    if (chkAlwaysExit->isChecked()) {
        // Must be stored before the unload: the main window's close request reads chkAlwaysExit
        // again, and while it is "0" it cancels the exit and asks for this notice once more.
        savePreference("chkAlwaysExit");
        if (frmMain* main = frmMain::loaded())
            main->UnloadWindow(frmMain::UnloadMode::Program);
    }
    // On the exit path the main window's unload sequence has already called this for the notice.
    // It is static and works through s_window, so it reads no member of this object.
    unload();
}

void frmStillRunning::closeEvent(QCloseEvent* event)
{
    // The close box leaves without writing anything, as Ok with nothing ticked does.
    event->accept();
    // Accepting the event alone would only hide the window; unloading it lets the next notice
    // start with both boxes clear.
    unload();
}
