/*
 * Colours a window's controls through their palettes and then lets the skin object work on the
 * window. SkinForm runs skinOnce and, if that throws, uses the registered splash hooks before
 * running it a second time. The hooks are shared by the whole namespace and stay empty until
 * SetSplashHooks fills them.
 */
#include "modSkin.h"

#include "SkinScheme.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "platform/eventpump.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

namespace modSkin {

namespace {

SplashHooks splashHooks;
constexpr int kSplashWaitMs = 10000;

void setColours(QWidget* w, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles)
{
    // Starting from the widget's own palette keeps the roles that are not listed.
    QPalette palette = w->palette();
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    w->setPalette(palette);
}

void skinOnce(QWidget* form)
{
    SkinScheme* skin = modQuillon::SkinObject.data();
    if (!skin)
        Raise(errornumbers::kObjectNotSet, QStringLiteral("modSkin.SkinForm"));
    ColorControls(form, skin->ColourA(), skin->ColourB(), skin->ColourC(), skin->ColourD());
    skin->ApplySkin(form);
}

} // namespace

void ColorControls(QWidget* form, const QColor& colourA, const QColor& colourB, const QColor& colourC,
    const QColor& /*colourD: read and passed on, applied to nothing*/)
{
    if (!form)
        Raise(errornumbers::kObjectNotSet, QStringLiteral("modSkin.ColorControls"));
    // The search covers every level below form but leaves out form itself.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(w))
            setColours(w, { { QPalette::Button, colourA } });
        else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
            || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w))
            setColours(w, { { QPalette::Base, colourA }, { QPalette::Text, colourB } });
        else if (w->metaObject() == &QFrame::staticMetaObject) {
            // The exact class test keeps out QLabel and other classes derived from QFrame.
            setColours(w, { { QPalette::Window, colourC } });
            // Without this a child widget does not fill its background with the Window colour.
            w->setAutoFillBackground(true);
        }
    }
}

void SkinForm(QWidget* form)
{
    try {
        skinOnce(form);
        return;
    } catch (...) {
        // fall through to the one retry with the splash window brought back
    }
    // With even one hook unset, the splash step is skipped and skinOnce simply runs again.
    if (splashHooks.isLoaded && splashHooks.load && splashHooks.timerEnabled && splashHooks.stopTimerAndHide) {
        if (!splashHooks.isLoaded()) {
            splashHooks.load();
            platform::WaitUntil(splashHooks.timerEnabled, kSplashWaitMs);
        }
        // This runs even if the wait ended without the timer being enabled.
        splashHooks.stopTimerAndHide();
    }
    // Outside the try, so a second exception reaches the caller.
    skinOnce(form);
}

void SetSplashHooks(SplashHooks hooks)
{
    splashHooks = std::move(hooks);
}

} // namespace modSkin
