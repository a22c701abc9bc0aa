#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>

// Helpers for the editor tests: act on a modal window once it is up (a dialog shown with
// exec() blocks the test until something closes it).
namespace modal {

// Calls act with the next modal window of type T as soon as it is the active modal window.
template <class T>
void whenShown(std::function<void(T*)> act)
{
    QTimer::singleShot(0, [act] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget()); window && window->isVisible()) {
            act(window);
            return;
        }
        whenShown<T>(act); // not up yet: look again on the next turn
    });
}

// Answers the next file dialog: chooses path (a folder, or files in one folder given by
// names), or cancels when path is empty.
inline void answerFileDialog(const QString& folder, const QStringList& names = {})
{
    whenShown<QFileDialog>([=](QFileDialog* dialog) {
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(folder);
        QString text = folder;
        if (!names.isEmpty()) {
            QStringList quoted;
            for (const QString& name : names)
                quoted << '"' + name + '"';
            text = quoted.join(' ');
        }
        dialog->findChild<QLineEdit*>()->setText(text);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace modal
