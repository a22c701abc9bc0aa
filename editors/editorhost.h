#pragma once

#include <QByteArray>

// What the backup-set editors need of the main window, which sits beside them: listing
// the sets again after a set was created, selecting a set by name, and the general
// preferences dialog. The main window implements EditorHost and registers it with
// editors::setHost when it loads (nullptr before it unloads); with no host registered the
// editors simply skip these calls.
class EditorHost
{
public:
    virtual ~EditorHost() = default;
    // Lists every set file of data/ again and reloads the selected set (LoadBackupSets -1).
    virtual void LoadBackupSets() = 0;
    // Selects the row of the set named name (its file's name without ".sbd"), when listed.
    virtual void SelectSetByName(const QByteArray& name) = 0;
    // Shows the general preferences dialog modally.
    virtual void ShowPreferencesModal() = 0;
};

namespace editors {
void setHost(EditorHost* host);
EditorHost* host();
} // namespace editors
