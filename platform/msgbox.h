#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

// The message-box service that stands in for MsgBox: its button sets, icons,
// default buttons and answer codes. Nothing below the windows opens a dialog except
// through MsgBox. In unattended mode (service mode, scheduled runs) it never blocks: the
// message goes to the unattended logger and the default button's answer is returned.
namespace platform {

enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};

enum MsgBoxResult : int {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7,
};

// Shows prompt with the buttons and icon of style under title and returns the answer.
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = QString());

// The answer of the default button of style (vbDefaultButtonN within its button set).
int DefaultAnswer(int style);

// While true, MsgBox logs instead of showing and returns DefaultAnswer.
void SetUnattended(bool unattended);
bool Unattended();

// Where unattended messages go (the event log, registered at start-up). The text passed
// is the title and prompt joined by ": ".
void SetUnattendedLogger(std::function<void(const QString&)> logger);

// Title used when MsgBox is called without one (AppTitle, set at start-up).
void SetDefaultTitle(const QString& title);

// A shown message, as recorded by ScriptedMsgBox.
struct ShownMessage {
    QString prompt;
    int style = 0;
    QString title;
};

// For tests: while alive, MsgBox records every message and returns the queued answers in
// order (the default answer once the queue is empty) without showing anything.
class ScriptedMsgBox
{
public:
    ScriptedMsgBox();
    ~ScriptedMsgBox();
    ScriptedMsgBox(const ScriptedMsgBox&) = delete;
    ScriptedMsgBox& operator=(const ScriptedMsgBox&) = delete;

    void queue(int answer) { m_answers.push_back(answer); }
    const std::vector<ShownMessage>& shown() const { return m_shown; }

    int answer(const ShownMessage& message);

private:
    std::deque<int> m_answers;
    std::vector<ShownMessage> m_shown;
    ScriptedMsgBox* m_previous = nullptr;
};

} // namespace platform
