#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

// The file-selection window, the last step before a restore: lists the files of the chosen
// version (or, where the version cannot be read here, of the set's last run, and says so),
// all ticked; a version whose disk or share stops answering is given up at the share's time
// limit, and the window says so. "Ok" writes the ticked paths to the set's restore list,
// hands the version on to the restore window and starts it. Rows show a path's text; the
// path's own bytes are what is written, so names that are not UTF-8 restore as they are.
class frmSelectFiles : public QWidget
{
    Q_OBJECT

public:
    static frmSelectFiles& instance();
    static bool isLoaded();
    void Unload();

    // The chosen version, set by the versions window or the folder window before ListFiles.
    QByteArray gType;       // "1" folder version, "2" FTP version
    QByteArray gDetals;     // the version's details text
    QByteArray gNewFolder;  // target folder; empty: the former place
    QByteArray gArchive;    // the version line's stored archive path
    QByteArray gVersionKey; // the version's key (its own file list)
    QByteArray txtEnc;      // encryption code
    QByteArray txtZip;      // compression code
    QByteArray txtBFPass;   // the version's encryption password

    // Fills List1 with the files of the chosen version (every row ticked).
    void ListFiles();

    void cmdSelectAll_Click();
    void cmdSelInv_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    QTreeWidget* List1 = nullptr;
    QLabel* lblNote = nullptr; // where the files come from
    QPushButton* cmdSelectAll = nullptr;
    QPushButton* cmdSelInv = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdOK = nullptr;

    static constexpr int kPathRole = Qt::UserRole; // a row's path as bytes

private:
    frmSelectFiles();

    quint64 m_listings = 0; // ListFiles calls begun
};
