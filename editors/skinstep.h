#pragma once

class QWidget;

namespace editors {
// The end of every editor window's load: when skinning is on, skins the window
// (modSkin::SkinForm); a failure goes to the error report only.
void SkinStep(QWidget* window);
} // namespace editors
