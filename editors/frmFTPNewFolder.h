#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "Create new FTP folder...": asks for the name of a folder the FTP browser is to make.
// Create accepts a name that ftpbrowse::ValidateFolderName allows (blanks around it are
// dropped when the box loses the focus) and refuses any other with a message, keeping the
// dialog open; Cancel and the close box give an empty name. Talks to no server.
class frmFTPNewFolder : public QDialog
{
    Q_OBJECT

public:
    // Shows the dialog modally over parent; the accepted name, or empty.
    static QString Ask(QWidget* parent);

    QLabel* Label1 = nullptr;
    QLineEdit* txtFolderName = nullptr;
    QPushButton* cmdCreate = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdCreate_Click();
    void cmdCancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmFTPNewFolder(QWidget* parent);
    void Form_Load();
    void txtFolderName_GotFocus();
    void txtFolderName_LostFocus();

    QString m_name; // the accepted name
};
