#pragma once

#include <QString>

class QWidget;

// The web-site command and the web window, reached through the separately built web module
// (found beside the program, or in its installed library folder, or on Qt's library paths),
// which is loaded only here.
namespace website {

// The web window, loaded with its module when needed; nullptr where the module cannot load.
QWidget* instance();

// Loads the web window when needed and shows it in front; a window already open is shown
// unchanged, on the page the user was reading. Where the web view cannot start (the root
// user without a disabled sandbox) or its module cannot load, the web site goes to the
// desktop's web browser instead, or a message says why it cannot be shown.
void Open();

// Whether the web view can start for this user.
bool CanShowPages();

} // namespace website
