#include "msgbox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {
bool unattended = false;
std::function<void(const QString&)> unattendedLogger;
QString defaultTitle;
ScriptedMsgBox* scripted = nullptr;

struct ButtonSet {
    std::vector<int> answers; // in display order
};

ButtonSet buttonsOf(int style)
{
    switch (style & 7) {
    case vbOKCancel:
        return { { vbOK, vbCancel } };
    case vbAbortRetryIgnore:
        return { { vbAbort, vbRetry, vbIgnore } };
    case vbYesNoCancel:
        return { { vbYes, vbNo, vbCancel } };
    case vbYesNo:
        return { { vbYes, vbNo } };
    case vbRetryCancel:
        return { { vbRetry, vbCancel } };
    default:
        return { { vbOK } };
    }
}

// In unattended mode a message is logged as "title: prompt" instead of shown.
void logUnattended(const ShownMessage& m)
{
    if (unattendedLogger)
        unattendedLogger(m.title.isEmpty() ? m.prompt : m.title + QStringLiteral(": ") + m.prompt);
}

QMessageBox::StandardButton standardButton(int answer)
{
    switch (answer) {
    case vbOK:
        return QMessageBox::Ok;
    case vbCancel:
        return QMessageBox::Cancel;
    case vbAbort:
        return QMessageBox::Abort;
    case vbRetry:
        return QMessageBox::Retry;
    case vbIgnore:
        return QMessageBox::Ignore;
    case vbYes:
        return QMessageBox::Yes;
    case vbNo:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon iconOf(int style)
{
    switch (style & 0x70) {
    case vbCritical:
        return QMessageBox::Critical;
    case vbQuestion:
        return QMessageBox::Question;
    case vbExclamation:
        return QMessageBox::Warning;
    case vbInformation:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

int showDialog(const ShownMessage& m)
{
    QMessageBox box(iconOf(m.style), m.title, m.prompt);
    const ButtonSet set = buttonsOf(m.style);
    for (int answer : set.answers)
        box.addButton(standardButton(answer));
    box.setDefaultButton(standardButton(DefaultAnswer(m.style)));
    if (set.answers.size() > 1 && (m.style & 7) != vbYesNo && (m.style & 7) != vbAbortRetryIgnore)
        box.setEscapeButton(standardButton(vbCancel));
    const int pressed = box.exec();
    for (int answer : set.answers)
        if (pressed == standardButton(answer))
            return answer;
    return DefaultAnswer(m.style);
}
} // namespace

int DefaultAnswer(int style)
{
    const ButtonSet set = buttonsOf(style);
    size_t index = (style & vbDefaultButton3) ? 2 : (style & vbDefaultButton2) ? 1 : 0;
    if (index >= set.answers.size())
        index = 0;
    return set.answers[index];
}

int MsgBox(const QString& prompt, int style, const QString& title)
{
    const ShownMessage message { prompt, style, title.isEmpty() ? defaultTitle : title };
    if (scripted)
        return scripted->answer(message);
    if (unattended || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        logUnattended(message);
        return DefaultAnswer(style);
    }
    return showDialog(message);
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

ScriptedMsgBox::ScriptedMsgBox()
    : m_previous(scripted)
{
    scripted = this;
}

ScriptedMsgBox::~ScriptedMsgBox()
{
    scripted = m_previous;
}

int ScriptedMsgBox::answer(const ShownMessage& message)
{
    m_shown.push_back(message);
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
