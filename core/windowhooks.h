#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// The few places where the core services reach into windows that sit above them. The
// windows register these callbacks when they load and clear them when they unload; an
// unset callback means the window is not open and the call does nothing.

// The backup run window (frmProcessing).
struct RunWindowHooks {
    std::function<void(const QString&)> setStatus; // replaces the whole text of lblStatus
};
RunWindowHooks& RunWindow();
