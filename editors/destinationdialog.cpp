/*
 * Links a destination dialog to the editor that opened it. Each call finds the editor again
 * through the QPointer, so its list and sources are read as they stand at that moment, and a
 * destroyed editor reads as no list and no sources.
 */
#include "destinationdialog.h"

#include <QCheckBox>
#include <QTreeWidget>

namespace destinationrows {

destinations::Row RowOf(const QTreeWidgetItem* item)
{
    return { item->text(0), item->text(1), item->data(0, Qt::UserRole).toByteArray() };
}

void SetRow(QTreeWidgetItem* item, const destinations::Row& row)
{
    item->setText(0, row.text);
    item->setText(1, row.details);
    item->setData(0, Qt::UserRole, row.tag);
}

std::optional<destinations::Row> SelectedRow(QTreeWidget* list)
{
    const QList<QTreeWidgetItem*> selected = list ? list->selectedItems() : QList<QTreeWidgetItem*>();
    if (selected.isEmpty())
        return std::nullopt;
    return RowOf(selected.first());
}

} // namespace destinationrows

// m_caller refers to the dialog class's own pointer, which must outlive the dialog; a caller set
// later is seen here too.
DestinationDialog::DestinationDialog(QPointer<QWidget>& caller, QWidget* parent) : QDialog(parent), m_caller(caller)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    chkNew = new QCheckBox(this);
    chkNew->setObjectName(QStringLiteral("chkNew"));
    chkNew->setChecked(true);
    chkNew->hide();
}

QTreeWidget* DestinationDialog::callerList() const
{
    // A cross cast from QWidget to the interface: null when the caller is gone or does not
    // implement DestinationCaller.
    auto* caller = dynamic_cast<DestinationCaller*>(m_caller.data());
    return caller ? caller->destinationList() : nullptr;
}

QByteArrayList DestinationDialog::callerSources() const
{
    const auto* caller = dynamic_cast<const DestinationCaller*>(m_caller.data());
    return caller ? caller->sourcePaths() : QByteArrayList();
}

std::optional<destinations::Row> DestinationDialog::callerSelectedRow() const
{
    return destinationrows::SelectedRow(callerList());
}

void DestinationDialog::writeBack(const destinations::Row& row)
{
    QTreeWidget* list = callerList();
    if (!list)
        return;
    if (chkNew->isChecked()) {
        // Given list as parent, the item is appended to it and owned by it.
        auto* item = new QTreeWidgetItem(list);
        destinationrows::SetRow(item, row);
        return;
    }
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (!selected.isEmpty())
        destinationrows::SetRow(selected.first(), row);
}
