#pragma once

#include "destinations.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;

// An editor whose destination list the destination dialogs fill: the wizard and the
// settings dialog implement it.
class DestinationCaller
{
public:
    virtual ~DestinationCaller() = default;
    virtual QTreeWidget* destinationList() = 0;
    // The set's sources as the editor holds them: a folder destination may not meet them.
    virtual QByteArrayList sourcePaths() const = 0;
};

// The rows of a destination list: the kind word in column 0, the details in column 1, the
// Tag as column 0's user data.
namespace destinationrows {
destinations::Row RowOf(const QTreeWidgetItem* item);
void SetRow(QTreeWidgetItem* item, const destinations::Row& row);
// The selected row of list, or nothing when none is selected.
std::optional<destinations::Row> SelectedRow(QTreeWidget* list);
} // namespace destinationrows

// What the three destination dialogs share: the remembered caller (kept by each dialog
// class across its unloads, passed in by reference), the hidden chkNew (1 add a row, 0
// change the selected row), the write-back into the caller's list, and unloading (hide
// and delete later; Cancel and the close box unload as well).
class DestinationDialog : public QDialog
{
    Q_OBJECT

public:
    QCheckBox* chkNew = nullptr;

protected:
    DestinationDialog(QPointer<QWidget>& caller, QWidget* parent);
    // The caller's selected row (LoadDetails), or nothing.
    std::optional<destinations::Row> callerSelectedRow() const;
    // The caller's sources (none without a caller).
    QByteArrayList callerSources() const;
    // Adds row to the caller's list (chkNew ticked) or replaces its selected row.
    void writeBack(const destinations::Row& row);
    virtual void unload() = 0; // each dialog class unloads its single instance
    void reject() override { unload(); }

private:
    QTreeWidget* callerList() const;
    QPointer<QWidget>& m_caller;
};
