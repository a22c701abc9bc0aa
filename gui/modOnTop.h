#pragma once

class QWidget;

// Keeping a window above all others.
namespace modOnTop {

// Sets (flag true) or clears the window's stays-on-top flag; its position, size and
// visibility stay as they were. A null form does nothing.
void SetOnTop(QWidget* form, bool flag);

} // namespace modOnTop
