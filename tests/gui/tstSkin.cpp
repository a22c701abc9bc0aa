/*
 * Checks which palette entries modSkin::SkinForm changes on a form's controls and how it copes
 * with an empty modQuillon::SkinObject. A test points SkinObject at a SkinScheme with four
 * distinct colours, or installs splash hooks that do so on demand, calls SkinForm and reads the
 * palettes back. SkinObject and the hooks are global and outlast a test, so cleanup() empties both
 * after each one. A separate test covers the product name, version and title texts that
 * InitBranding prepares.
 */
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "gui/SkinScheme.h"
#include "gui/modSkin.h"
#include "support/errornumber.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The four colours differ in every channel, so an entry that took the wrong one cannot compare
// equal. The tests expect A on buttons and behind input controls, B as the text of those controls,
// C behind pictures and D behind the form.
const QColor A(0x11, 0x22, 0x33), B(0x44, 0x55, 0x66), C(0x77, 0x88, 0x99), D(0xAA, 0xBB, 0xCC);

} // namespace

class tstSkin : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void cleanup();
    void branding();
    void controlsTakeColoursByKind();
    void formOfLabelsIsStillHandedToTheSkin();
    void missingSkinBringsTheSplashBack();
    void loadedSplashWithStoppedTimerDoesNotWait();
};

void tstSkin::cleanup()
{
    // The hooks capture locals of a test by reference, so they must not stay installed for the
    // next test.
    modSkin::SetSplashHooks({});
    // The next test has to start without a skin; the splash tests depend on finding SkinObject
    // empty.
    modQuillon::SkinObject.clear();
}

void tstSkin::branding()
{
    modQuillon::InitBranding();
    QCOMPARE(modQuillon::BrandingProduct, QString("Tarvex"));
    QVERIFY(!modQuillon::BrandingCompany.isEmpty());
    QVERIFY(!modQuillon::BrandingWebSite.isEmpty());
    QVERIFY(modQuillon::SkinEnabled);
    // Major and minor of the version the build was made as.
    QCOMPARE(modQuillon::VersionText(), QString(TARVEX_PROJECT_VERSION).section(u'.', 0, 1));
    // A build version of 3.4.5, for example, gives the version text 3.4 and the title Tarvex 3.4.
    QCOMPARE(modQuillon::AppTitleText(), "Tarvex " + modQuillon::VersionText());
}

void tstSkin::controlsTakeColoursByKind()
{
    SkinScheme skin;
    skin.SetColours(A, B, C, D);
    modQuillon::SkinObject = &skin;

    QWidget form;
    auto* button = new QPushButton("OK", &form);
    auto* group = new QGroupBox("Frame", &form);
    auto* text = new QLineEdit(group); // nested controls count too
    auto* memo = new QTextEdit(&form);
    auto* combo = new QComboBox(&form);
    auto* list = new QListWidget(&form);
    auto* view = new QTreeWidget(&form);
    auto* picture = new QFrame(&form);
    auto* label = new QLabel("Label", &form);
    // Copied before SkinForm runs, to have the untouched colours for the comparison further down.
    const QPalette labelBefore = label->palette();

    modSkin::SkinForm(&form);

    QCOMPARE(button->palette().color(QPalette::Button), A);
    // The list type is spelled out because the pointers are of different classes and a bare braced
    // list has no common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*> { text, memo, combo, list, view }) {
        QCOMPARE(w->palette().color(QPalette::Base), A);
        QCOMPARE(w->palette().color(QPalette::Text), B);
    }
    QCOMPARE(picture->palette().color(QPalette::Window), C);
    // A child widget does not paint its Window colour unless it fills its background, so the
    // palette entry alone would not show.
    QVERIFY(picture->autoFillBackground());
    // Labels and frames keep their own colours; only the window (the skin's own doing) takes D.
    QVERIFY(!label->testAttribute(Qt::WA_SetPalette));
    // Qt sets WA_SetPalette on a widget that was given a palette of its own. Its absence proves
    // that the control was skipped, not just given equal colours.
    QVERIFY(!group->testAttribute(Qt::WA_SetPalette));
    QCOMPARE(label->palette().color(QPalette::Text), labelBefore.color(QPalette::Text));
    QCOMPARE(form.palette().color(QPalette::Window), D);
    // Widgets without their own palette inherit from the form and may well show D, so the check is
    // limited to those that were given one.
    for (QWidget* w : form.findChildren<QWidget*>())
        if (w->testAttribute(Qt::WA_SetPalette)) {
            QVERIFY(w->palette().color(QPalette::Base) != D);
            QVERIFY(w->palette().color(QPalette::Button) != D);
        }
}

// There is no control here that takes a colour, yet the window must still become D: skinning the
// form itself must not depend on finding such a control.
void tstSkin::formOfLabelsIsStillHandedToTheSkin()
{
    SkinScheme skin;
    skin.SetColours(A, B, C, D);
    modQuillon::SkinObject = &skin;
    QWidget form;
    auto* label = new QLabel("only a label", &form);
    auto* group = new QGroupBox(&form);
    modSkin::SkinForm(&form);
    QVERIFY(!label->testAttribute(Qt::WA_SetPalette));
    QVERIFY(!group->testAttribute(Qt::WA_SetPalette));
    QCOMPARE(form.palette().color(QPalette::Window), D);
}

// With no skin object the splash window is loaded; its timer comes on later from the event
// loop, and SkinForm waits for it, stops it, hides the splash and skins the form.
void tstSkin::missingSkinBringsTheSplashBack()
{
    bool loaded = false, timerOn = false, hidden = false;
    // Declared outside the hook because SkinObject gets a bare pointer, and the scheme has to live
    // on after the hook returns.
    std::unique_ptr<SkinScheme> splashSkin;
    // The hooks are, in order: whether the splash is loaded, load it, whether its timer is on, and
    // stop the timer and hide the window.
    modSkin::SetSplashHooks({
        [&] { return loaded; },
        [&] {
            loaded = true;
            splashSkin = std::make_unique<SkinScheme>();
            splashSkin->SetColours(A, B, C, D);
            modQuillon::SkinObject = splashSkin.get();
            // A single shot fires from the event loop, so SkinForm has to process events while it
            // waits; a blocking wait would not see timerOn change.
            QTimer::singleShot(20, [&] { timerOn = true; });
        },
        [&] { return timerOn; },
        [&] {
            timerOn = false;
            hidden = true;
        },
    });
    QWidget form;
    auto* button = new QPushButton(&form);
    modSkin::SkinForm(&form);
    QVERIFY(loaded);
    QVERIFY(hidden);
    QVERIFY(!timerOn);
    QCOMPARE(button->palette().color(QPalette::Button), A);

    // Without any hooks the failure reaches the caller.
    modSkin::SetSplashHooks({});
    modQuillon::SkinObject.clear();
    QCOMPARE(testsupport::errorNumberOf([&] { modSkin::SkinForm(&form); }), 91);
}

// The splash counts as loaded, so it is not loaded again and its timer is not even asked about.
// The stop hook still runs once, and as SkinObject stays empty the call ends with error 91.
void tstSkin::loadedSplashWithStoppedTimerDoesNotWait()
{
    int loads = 0, waits = 0, stops = 0;
    modSkin::SetSplashHooks({
        [] { return true; },
        [&] { ++loads; },
        [&] {
            ++waits;
            return false;
        },
        [&] { ++stops; },
    });
    QWidget form;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(testsupport::errorNumberOf([&] { modSkin::SkinForm(&form); }), 91);
    // A wait that merely ran into a time limit would show up here as lost time.
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(loads, 0);
    QCOMPARE(waits, 0);
    QCOMPARE(stops, 1);
}

QTEST_MAIN(tstSkin)
#include "tstSkin.moc"
