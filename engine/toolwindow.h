#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// What the File Decryptor and File Extractor windows share: the status line, a progress
// bar and a Cancel button shown while the work runs, and closing. Cancel raises
// CancelRequested, which the work (filetools) watches. Closing the window while the work
// runs cancels it, and the window unloads once the work has returned.
class ToolWindow : public QWidget
{
    Q_OBJECT

public:
    QLabel* lblStatus = nullptr;         // "Status:" at first
    QProgressBar* prgProgress = nullptr; // the share done while the work runs
    QPushButton* cmdCancel = nullptr;    // stops the work

    void cmdCancel_Click();
    virtual void Unload() = 0; // hides the window and deletes it later

protected:
    ToolWindow();

    // Lays out the window's two input rows (a label, a text box and a button each: the file
    // to work on, then what goes with it) above the status line, the progress bar and
    // Cancel. The text boxes and buttons are locked while the work runs.
    void arrangeInputs(QLabel* label1, QLineEdit* text1, QPushButton* button1, QLabel* label2, QLineEdit* text2,
        QPushButton* button2);
    // Starts the work: while a run holds the run-at-a-time guard it shows refusal (its "%1"
    // names the run) and returns false. Otherwise it clears CancelRequested, shows status,
    // locks the inputs, shows the progress bar and Cancel, and lets the event loop run once.
    bool beginWork(const QString& status, const QString& refusal);
    // Ends the work; unloads the window when it was closed meanwhile, so call it last.
    void endWork();
    bool working() const { return m_working; }

    void closeEvent(class QCloseEvent* event) override;

private:
    void setWorking(bool working);

    QList<QWidget*> m_inputs; // locked while the work runs
    bool m_working = false;
    bool m_unloadWhenDone = false;
};
