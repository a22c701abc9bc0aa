/*
 * Shows a platform message as a QMessageBox and gives the pressed button back as one of the
 * platform's answers. The style number carries the icon, the button set and the default, which are
 * taken out with masks and the platform helpers. Both directions go through standardButton, so the
 * two sets of button values cannot drift apart.
 */
#include "msgboxdialog.h"

#include <QMessageBox>

namespace {

QMessageBox::StandardButton standardButton(int answer)
{
    switch (answer) {
    case platform::vbOK: return QMessageBox::Ok;
    case platform::vbCancel: return QMessageBox::Cancel;
    case platform::vbAbort: return QMessageBox::Abort;
    case platform::vbRetry: return QMessageBox::Retry;
    case platform::vbIgnore: return QMessageBox::Ignore;
    case platform::vbYes: return QMessageBox::Yes;
    case platform::vbNo: return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon iconOf(int style)
{
    // Bits 4 to 6 are compared as one value, not as separate flags.
    switch (style & 0x70) {
    case platform::vbCritical: return QMessageBox::Critical;
    case platform::vbQuestion: return QMessageBox::Question;
    case platform::vbExclamation: return QMessageBox::Warning;
    case platform::vbInformation: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int MsgBoxDialog::show(const platform::ShownMessage& m)
{
    // The box has no parent, so PlaceOverOwner falls back on the active window as its owner.
    QMessageBox box(iconOf(m.style), m.title, m.prompt);
    const std::vector<int> answers = platform::ButtonAnswers(m.style);
    for (int answer : answers)
        box.addButton(standardButton(answer));
    box.setDefaultButton(standardButton(platform::DefaultAnswer(m.style)));
    // The low three bits are the button set; for the two sets excluded below, Escape is left to
    // QMessageBox's own rules.
    const int set = m.style & 7;
    if (answers.size() > 1 && set != platform::vbYesNo && set != platform::vbAbortRetryIgnore)
        box.setEscapeButton(standardButton(platform::vbCancel));
    const int pressed = box.exec();
    for (int answer : answers)
        if (pressed == standardButton(answer))
            return answer;
    // Reached when exec returns none of the offered buttons.
    return platform::DefaultAnswer(m.style);
}
