/*
 * Reads and writes the captions of a window's child widgets by object name. controls goes through
 * the children, keeps those isControl accepts and records their kind and text; setCaption and
 * setTabCaption look a widget up again by name and write the text through the matching Qt type.
 * The window is held by a QPointer, so once it is destroyed the readers return empty results and
 * the setters do nothing.
 */
#include "CaptionedWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

namespace {

// A named widget of the window's own. Qt's parts of a widget are not: a tab widget's bar
// and page stack carry names beginning "qt_", a tab bar's scroll buttons live in the bar.
bool isControl(const QWidget* widget, const QWidget* window)
{
    if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
        return false;
    // The walk starts at the parent, so a tab bar itself passes while a widget inside one is
    // refused.
    for (const QWidget* above = widget->parentWidget(); above && above != window; above = above->parentWidget()) {
        if (qobject_cast<const QTabBar*>(above))
            return false;
    }
    return true;
}

QWidget* controlNamed(QWidget* window, const QByteArray& name)
{
    // Searches the whole tree and takes the first match, so names have to be unique within the
    // window.
    return window ? window->findChild<QWidget*>(QString::fromUtf8(name)) : nullptr;
}

} // namespace

QByteArray CaptionedWidget::windowName() const
{
    return m_window ? QByteArray(m_window->metaObject()->className()) : QByteArray();
}

std::vector<modLanguages::ControlCaption> CaptionedWidget::controls() const
{
    std::vector<modLanguages::ControlCaption> result;
    if (!m_window)
        return result;
    for (const QWidget* widget : m_window->findChildren<QWidget*>()) {
        if (!isControl(widget, m_window))
            continue;
        modLanguages::ControlCaption control;
        control.name = widget->objectName().toUtf8();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            control.typeName = "Label";
            control.caption = label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            // A QCheckBox is a QAbstractButton too, so it is told apart inside this branch.
            control.typeName = qobject_cast<const QCheckBox*>(widget) ? "CheckBox" : "CommandButton";
            control.caption = button->text();
        } else if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
            control.typeName = "Frame";
            control.caption = frame->title();
        } else if (const auto* tabs = qobject_cast<const QTabWidget*>(widget)) {
            control.typeName = "TabStrip";
            for (int i = 0; i < tabs->count(); ++i)
                control.tabs << tabs->tabText(i);
        } else if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
            control.typeName = "TabStrip";
            for (int i = 0; i < bar->count(); ++i)
                control.tabs << bar->tabText(i);
        } else {
            // Other kinds are listed with neither caption nor tabs.
            control.typeName = widget->metaObject()->className();
        }
        result.push_back(std::move(control));
    }
    return result;
}

void CaptionedWidget::setCaption(const QByteArray& control, const QString& caption)
{
    QWidget* widget = controlNamed(m_window, control);
    // A missing widget is null and fails every cast, so an unknown name or another kind of widget
    // changes nothing.
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(widget))
        frame->setTitle(caption);
}

void CaptionedWidget::setTabCaption(const QByteArray& control, int tab, const QString& caption)
{
    QWidget* widget = controlNamed(m_window, control);
    // tab counts from 1 and Qt from 0: tab 1 sets index 0, while 0 and count() + 1 are ignored.
    if (auto* tabs = qobject_cast<QTabWidget*>(widget); tabs && tab >= 1 && tab <= tabs->count())
        tabs->setTabText(tab - 1, caption);
    else if (auto* bar = qobject_cast<QTabBar*>(widget); bar && tab >= 1 && tab <= bar->count())
        bar->setTabText(tab - 1, caption);
}
