#pragma once

#include <QList>
#include <QTreeWidget>
#include <QUrl>
#include <functional>

// The editors' source tree (tvBackupList): a flat list of ticked paths that takes files
// and folders dropped from the desktop. onDrop receives the dropped local files in order;
// a drop without files calls nothing.
class SourceTree : public QTreeWidget
{
public:
    explicit SourceTree(QWidget* parent);
    std::function<void(const QList<QUrl>&)> onDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
