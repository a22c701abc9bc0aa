#pragma once

#include <QString>

class QObject;

// The program's modules: parts built as shared libraries of their own and loaded on first
// need, so that the program idling in the tray carries none of their libraries.
namespace platform {

// The plugin object of the module name ("tarvex_zip"), loaded from the program's installed
// library folder, else from Qt's library paths (the program's own folder and
// $QT_PLUGIN_PATH among them); nullptr, and why in *why when given (the module's name and
// the loader's reason), where it cannot load.
QObject* loadModule(const char* name, QString* why);

} // namespace platform
