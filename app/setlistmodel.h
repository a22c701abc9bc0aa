#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// The main window's set list as the scheduler reads it, without widgets: each listed set's
// name and its "Next run time" text, in list order. The main window keeps it in step with
// the rows of lstBackupSet.
struct ListedSet {
    QByteArray name;
    QString nextRun; // empty for a set without a schedule and for a queued set
};
using SetListModel = std::vector<ListedSet>;
