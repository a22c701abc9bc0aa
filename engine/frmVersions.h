#pragma once

#include "diskidentity.h"

#include <QByteArray>
#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

// The versions window, the first step of a restore: lists the stored versions of the loaded
// set (CurrentSet, read from its set file's VERSIONS block) and hands the chosen one on to
// the file-selection window ("Restore to Previous Location") or to the folder window
// ("Restore to New Location"). Under the list it names every disk that holds the chosen
// version, and says when none of them is in place or its folder is missing there.
class frmVersions : public QWidget
{
    Q_OBJECT

public:
    static frmVersions& instance(); // loads (Form_Load) on first use
    static bool isLoaded();
    void Unload();

    void cmdContinue_Click();
    void cmdRestoreToNewLocation_Click();
    void cmdCancel_Click();

    QLabel* lblInstruction = nullptr;
    QLabel* lblHeading = nullptr;
    QTreeWidget* lvArchives = nullptr;
    QLabel* lblDisks = nullptr;      // the chosen version's disks; hidden for a version of none
    std::vector<QByteArray> lstPass; // each row's encryption password, in row order
    QPushButton* cmdRestoreToNewLocation = nullptr;
    QPushButton* cmdContinue = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Values set from the selected row by GetArchiveType.
    QByteArray ArchiveDetails;
    QByteArray ArchiveCompression;
    QByteArray ArchiveEncryption;

    static constexpr int kDetailsRole = Qt::UserRole;     // the row's hidden details text
    static constexpr int kArchiveRole = Qt::UserRole + 1; // the version's stored archive path
    static constexpr int kKeyRole = Qt::UserRole + 2;     // the version's key (its own file list)

private:
    frmVersions();
    void Form_Load();
    int GetArchiveType(); // the selected row's kind (1 LAN, 2 FTP, 3 EMAIL), -1 without one
    void showDisks();     // lblDisks for the selected row

    QByteArray m_set;                                       // the set whose versions are listed
    QHash<QByteArray, QList<diskidentity::Place>> m_claims; // the disks of its versions, by key
};
