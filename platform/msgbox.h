#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

// The message-box service that stands in for MsgBox: its button sets, icons,
// default buttons and answer codes. Nothing below the windows opens a dialog except
// through MsgBox. The dialog itself is a backend that the widget library registers at
// start-up (SetMsgBoxBackend); this library holds no widget code. In unattended mode
// (service mode, scheduled runs), and whenever no backend is registered, it never blocks:
// the message goes to the unattended logger and the default button's answer is returned.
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

// Shows prompt with the buttons and icon of style under title and returns the answer:
// the script's answer while a ScriptedMsgBox lives, else the default answer (logged) when
// unattended or without a backend, else the backend's answer.
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = QString());

// The answers of style's buttons, in display order (OK alone for an unknown set).
std::vector<int> ButtonAnswers(int style);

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

// A shown message, as recorded by ScriptedMsgBox and handed to the backend.
struct ShownMessage {
    QString prompt;
    int style = 0;
    QString title; // the default title already put in when the caller gave none
};

// What shows a message to the person at the screen and waits for the answer.
class MsgBoxBackend
{
public:
    virtual ~MsgBoxBackend() = default;
    // Shows message (buttons, default button and icon from its style) until answered and
    // returns one of the answers of its button set.
    virtual int show(const ShownMessage& message) = 0;
};

// Registers the backend MsgBox shows messages through (not owned; it must outlive its
// registration); nullptr removes it, after which every message is logged unattended-style.
void SetMsgBoxBackend(MsgBoxBackend* backend);
MsgBoxBackend* msgBoxBackend();

// Puts the service back in its start-up state: attended, no default title, no unattended
// logger, no script in force. The backend stays registered. For tests, between cases.
void ResetMsgBoxService();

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
