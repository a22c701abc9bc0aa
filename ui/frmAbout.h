#pragma once

#include <QDialog>

class QLabel;

// "About <product>": the product name, version (major.minor), company and web site from
// the program's version information (modQuillon::Version). Fixed size, centred, closed
// with its close box; no control reacts to a click. One instance: instance() loads it,
// unload() (also the close box) hides it and deletes it once control returns.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    static frmAbout* instance(); // loads the box on first use, without showing it
    static frmAbout* loaded();   // the instance, or nullptr when not loaded
    static void unload();

    // The About menu command: shows the box without waiting, or brings it forward.
    static void ShowModeless();
    // The toolbar's About button: shows the box modally; does nothing while it is open.
    static void ShowModal();

    QLabel* Picture1 = nullptr;
    QLabel* Label1 = nullptr; // product name
    QLabel* Label2 = nullptr; // "Version:"
    QLabel* lblVersion = nullptr;
    QLabel* Label3 = nullptr; // "Owned By:"
    QLabel* lblCompany = nullptr;
    QLabel* Label4 = nullptr; // "Website:"
    QLabel* lblWebsite = nullptr;

    void reject() override; // Escape closes the box like its close box

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmAbout(QWidget* parent = nullptr);
    void Form_Load();
};
