#pragma once

#include "platform/msgbox.h"

// The message-box service's dialog: a modal QMessageBox with the style's buttons, default
// button and icon, blocking in its own event loop until a button is pressed. Needs a
// QApplication. Escape answers Cancel where the button set has one.
class MsgBoxDialog : public platform::MsgBoxBackend
{
public:
    int show(const platform::ShownMessage& message) override;
};
