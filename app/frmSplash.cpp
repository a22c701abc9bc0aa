/*
 * Brings the program up behind a splash picture: loading sets the branding and skin and starts a
 * timer, whose last counted tick loads the main window. After that load the main window is shown,
 * or the splash signals an end status, or it stops early because one of the two windows was
 * unloaded meanwhile. The single instance is held in s_window and reached through the static
 * methods.
 */
#include "frmSplash.h"

#include "app/artwork.h"
#include "app/frmMain.h"
#include "app/startup.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "gui/SkinScheme.h"
#include "gui/modSkin.h"
#include "gui/singlewindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
gui::SingleWindow<frmSplash> s_window;
}

frmSplash* frmSplash::instance()
{
    return s_window.instance([] { return new frmSplash(); }, &frmSplash::Form_Load);
}

frmSplash* frmSplash::loaded()
{
    return s_window.loaded();
}

void frmSplash::unload()
{
    // The timer stops first, so that no tick starts the main window's load while the deletion is
    // pending.
    s_window.unload(s_window.loaded(), [](frmSplash& splash) { splash.Timer2->stop(); });
}

frmSplash::frmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    skn = new SkinScheme(this);
    skn->setObjectName(QStringLiteral("skn"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(2);
    connect(Timer2, &QTimer::timeout, this, &frmSplash::Timer2_Timer);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
}

void frmSplash::Form_Load()
{
    const bool invisible = startup::Preference(QStringLiteral("chkSplash")) == "1";
    modQuillon::InitBranding();
    setWindowIcon(artwork::AppIcon());
    if (modQuillon::SkinEnabled) {
        modQuillon::SkinObject = skn;
        try {
            modSkin::SkinForm(this);
        } catch (const VbError&) {
            // skinning is decoration: the start goes on without it
        }
    }
    if (!invisible) {
        Image1->setPixmap(artwork::SplashPicture());
        adjustSize();
        // Needs the size set by adjustSize(): a 400x300 picture on a 1920x1080 screen at the
        // origin goes to (959-199, 539-149) = (760, 390).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - rect().center());
        show();
    }
    // Runs for an invisible splash too, as the main window is loaded from its tick.
    Timer2->start();
}

void frmSplash::Timer2_Timer()
{
    SplashTicks = int16_t(SplashTicks + 2);
    // The test is for equality, so the step must divide 150; steps of 4 would go from 148 to 152.
    if (SplashTicks != 150)
        return;
    Timer2->stop();
    // The load may let the event loop run; the exit sequence (a signal, the session's end)
    // can unload the main window and this splash meanwhile.
    const QPointer<frmSplash> self(this);
    QPointer<frmMain> main = frmMain::instance();
    const bool loaded = main->Form_Load();
    if (!self)
        return;
    if (!main) {
        hideAway();
        return;
    }
    if (!loaded) {
        // Read before unload(), after which main must not be used.
        const int status = main->EndStatus;
        frmMain::unload();
        hideAway();
        emit programMustEnd(status);
        return;
    }
    main->showAfterLoad();
    hideAway();
}

void frmSplash::hideAway()
{
    hide();
    Image1->clear();
    destroy();
}
