#pragma once

#include <QDir>
#include <QWidget>

namespace testsupport {

// Keeps a picture of a window as it is drawn now, as screenshots/<name>.png in the build
// folder, so that every run of the window tests leaves them for a look.
inline void saveScreenshot(QWidget* window, const QString& name)
{
    QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
    window->grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/%1.png").arg(name));
}

} // namespace testsupport
