#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <functional>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QTreeWidget;

// "Browse for folder.": a tree of the file system's folders from "/" (opened at the home
// folder), read lazily as nodes are expanded, that hands the chosen folder to an editor's
// source list. The caller names itself in CalledBy ("frmWizard" or "frmSettings") and
// gives its source list through setSourceList; Select hands the selected folder (never
// "/") to it, scrolls the caller's source tree to its left edge and closes; Select with
// CalledBy naming neither window, and Cancel, only close.
class frmFilesAndDirectories : public QDialog
{
    Q_OBJECT

public:
    // What the picker needs of the calling editor: its source list's adder and its tree.
    struct SourceList {
        std::function<void(const QByteArray&)> StickIconOntoListView;
        QPointer<QTreeWidget> tvBackupList;
    };

    static frmFilesAndDirectories* instance();
    void setSourceList(const SourceList& target) { m_target = target; }
    void CloseForm();

    QTreeView* tvwDirs = nullptr;
    QFileSystemModel* model = nullptr;
    QPushButton* cmdSelectFolder = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLineEdit* CalledBy = nullptr; // hidden
    QString SelectedPath;

    void cmdSelectFolder_Click();
    void cmdCancel_Click();

private:
    explicit frmFilesAndDirectories(QWidget* parent = nullptr);
    void Form_Load();
    void tvwDirs_NodeSelect();

    SourceList m_target;
};
