#pragma once

// Start-up of the widget layer: the program's main and the window tests call initGui once
// a QApplication exists. It registers the QMessageBox backend of the message-box service,
// so that platform::MsgBox shows real dialogs from then on (unless unattended or scripted),
// and places dialogs over their owners (placement::PlaceWindowsWhenShown).
// Returns false, registering nothing, when no QApplication exists.
namespace gui {

bool initGui();

} // namespace gui
