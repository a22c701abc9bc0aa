#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// The overwrite prompt: shows WarningFile and the sizes and dates of the file in place and
// the restored one, and answers through WarningAnswer (6 Yes, 8 Yes to All, 7 No, 9 No to
// All, 2 Cancel), logging the answer, then unloads itself. Without an answer it says No
// after 30 seconds (counted on platform::Clock); a click on its background stops that
// countdown. Its close box answers Cancel, so the restore never waits for ever.
class frmWarning : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSeconds = 30;

    // The single instance, loaded (Form_Load) on first use; isLoaded() does not load it.
    static frmWarning& instance();
    static bool isLoaded();
    void Unload(); // hides and deletes the window later

    // The countdown step, run every second by tmr30 (tests call it after moving the clock).
    void tmr30_Timer();
    void Form_Click();

    QLabel* lblFile = nullptr;
    QLabel* lblSize1 = nullptr;
    QLabel* lblDate1 = nullptr;
    QLabel* lblSize2 = nullptr;
    QLabel* lblDate2 = nullptr;
    QLabel* lblTime = nullptr;
    QPushButton* cmdYes = nullptr;
    QPushButton* cmdYesAll = nullptr;
    QPushButton* cmdNo = nullptr;
    QPushButton* Command1 = nullptr; // "No to All"
    QPushButton* cmdCancel = nullptr;
    QTimer* tmr30 = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    frmWarning();
    void Form_Load();
    void answer(int code, const char* logLine);

    QString BaseCaption;
    qint64 m_loadedAt = 0;
    bool m_answered = false;
};
