#pragma once

#include <QColor>
#include <functional>

class QWidget;

// Window skinning: while modQuillon::SkinEnabled is true every window calls SkinForm from
// its load, which colours the window's controls by their kind and hands the window to the
// skin object (modQuillon::SkinObject). Callers test SkinEnabled; SkinForm does not.
namespace modSkin {

// Colours every child control of form by its kind through its palette:
//   push buttons (command buttons): Button := colourA;
//   line and text edits, combo boxes, list, tree and table views (TextBox, ComboBox,
//   the file/folder/drive list boxes, ListBox, ListView): Base := colourA, Text := colourB;
//   plain QFrame widgets (exactly QFrame: the picture boxes): Window := colourC;
//   anything else (labels, group boxes ...) is left alone. colourD is applied to nothing.
void ColorControls(QWidget* form, const QColor& colourA, const QColor& colourB, const QColor& colourC,
    const QColor& colourD);

// Reads the skin object's four colours, calls ColorControls and ApplySkin. When that
// fails (no skin object yet), it brings the splash window back once through the hooks
// (loading it when it is not loaded and waiting, at most 10 s, until its start timer is
// enabled, then stopping that timer and hiding it) and tries again; a second failure is
// thrown to the caller (VbError), whose handler reports it.
void SkinForm(QWidget* form);

// What SkinForm needs of the splash window, registered by the application at start-up.
struct SplashHooks {
    std::function<bool()> isLoaded;         // the splash window is loaded
    std::function<void()> load;             // loads it; its load sets SkinObject and enables its timer
    std::function<bool()> timerEnabled;     // its start timer is enabled
    std::function<void()> stopTimerAndHide; // disables the timer (ending the start-up sequence) and hides it
};
void SetSplashHooks(SplashHooks hooks);

} // namespace modSkin
