#pragma once

#include "core/modLanguages.h"

#include <QPointer>
#include <QWidget>

// A window as the language object sees it: the window's class name as its name, and its
// named child widgets in creation order, each with the kind the language file knows —
// QLabel "Label", QCheckBox "CheckBox", other buttons "CommandButton", QGroupBox "Frame",
// QTabWidget and QTabBar "TabStrip" — or its class name. Does not own the window; a window
// gone has no controls and takes no captions.
class CaptionedWidget : public modLanguages::CaptionedWindow
{
public:
    explicit CaptionedWidget(QWidget* window) : m_window(window) {}

    QByteArray windowName() const override;
    std::vector<modLanguages::ControlCaption> controls() const override;
    void setCaption(const QByteArray& control, const QString& caption) override;
    void setTabCaption(const QByteArray& control, int tab, const QString& caption) override;

private:
    QPointer<QWidget> m_window;
};
