/*
 * Sends each message to the first taker that applies: the script in force, then the unattended
 * logger with the default answer, then the backend. The settings are shared by the whole process
 * without a lock, so callers must not change them while another thread uses the service.
 */
#include "msgbox.h"

namespace platform {

namespace {
bool unattended = false;
std::function<void(const QString&)> unattendedLogger;
QString defaultTitle;
ScriptedMsgBox* scripted = nullptr;
MsgBoxBackend* backend = nullptr;

// In unattended mode a message is logged as "title: prompt" instead of shown.
void logUnattended(const ShownMessage& m)
{
    if (unattendedLogger)
        unattendedLogger(m.title.isEmpty() ? m.prompt : m.title + QStringLiteral(": ") + m.prompt);
}

} // namespace

std::vector<int> ButtonAnswers(int style)
{
    // The low three bits hold the button set: style 36 (vbYesNo + vbQuestion) gives 4, Yes and No.
    switch (style & 7) {
    case vbOKCancel: return { vbOK, vbCancel };
    case vbAbortRetryIgnore: return { vbAbort, vbRetry, vbIgnore };
    case vbYesNoCancel: return { vbYes, vbNo, vbCancel };
    case vbYesNo: return { vbYes, vbNo };
    case vbRetryCancel: return { vbRetry, vbCancel };
    default: return { vbOK };
    }
}

int DefaultAnswer(int style)
{
    const std::vector<int> answers = ButtonAnswers(style);
    // Style 260 (vbYesNo + vbDefaultButton2) gives index 1, vbNo; 516 asks for a third button of
    // two and falls back to vbYes.
    size_t index = (style & vbDefaultButton3) ? 2 : (style & vbDefaultButton2) ? 1 : 0;
    if (index >= answers.size())
        index = 0;
    return answers[index];
}

int MsgBox(const QString& prompt, int style, const QString& title)
{
    const ShownMessage message { prompt, style, title.isEmpty() ? defaultTitle : title };
    // Asked before the unattended test, so a script records unattended messages too.
    if (scripted)
        return scripted->answer(message);
    if (unattended || !backend) {
        logUnattended(message);
        return DefaultAnswer(style);
    }
    return backend->show(message);
}

void SetUnattended(bool value)
{
    unattended = value;
}

bool Unattended()
{
    return unattended;
}

void SetUnattendedLogger(std::function<void(const QString&)> logger)
{
    unattendedLogger = std::move(logger);
}

void SetDefaultTitle(const QString& title)
{
    defaultTitle = title;
}

void SetMsgBoxBackend(MsgBoxBackend* newBackend)
{
    backend = newBackend;
}

MsgBoxBackend* msgBoxBackend()
{
    return backend;
}

void ResetMsgBoxService()
{
    unattended = false;
    unattendedLogger = nullptr;
    defaultTitle.clear();
    scripted = nullptr;
}

ScriptedMsgBox::ScriptedMsgBox() : m_previous(scripted)
{
    scripted = this;
}

ScriptedMsgBox::~ScriptedMsgBox()
{
    // Scripts nest, so they must be destroyed in the reverse order of their making.
    scripted = m_previous;
}

int ScriptedMsgBox::answer(const ShownMessage& message)
{
    m_shown.push_back(message);
    // Unattended, the queued answers stay untouched.
    if (unattended) {
        logUnattended(message);
        return DefaultAnswer(message.style);
    }
    if (m_answers.empty())
        return DefaultAnswer(message.style);
    const int a = m_answers.front();
    m_answers.pop_front();
    return a;
}

} // namespace platform
