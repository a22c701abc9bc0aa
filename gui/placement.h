#pragma once

class QWidget;

// Where the program's dialogs and tool windows appear: over the window they belong to and
// wholly inside the work area of that window's screen (not under a panel or off an edge).
namespace placement {

// Centres window over owner (its parent's window; without one, the active window; without
// that, the screen) and then moves it, where needed, into the screen's work area; a window
// larger than the work area keeps its top left corner in it.
void PlaceOverOwner(QWidget* window);

// From now on, every dialog and tool window is placed by PlaceOverOwner when it is first
// shown (main windows, maximised windows, frameless windows and pop-ups keep their own
// places). Called once by gui::initGui.
void PlaceWindowsWhenShown();

} // namespace placement
