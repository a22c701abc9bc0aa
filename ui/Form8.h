#pragma once

#include <QWidget>

// The help launcher: an invisible window whose load opens the user guide (helpfile.h)
// with the desktop's handler for it. A missing guide shows nothing. It is never shown:
// ViewHelp() loads it, which does the work, and unloads it again.
class Form8 : public QWidget
{
    Q_OBJECT

public:
    static Form8* instance(); // loads the launcher (and so opens the guide) on first use
    static Form8* loaded();   // the instance, or nullptr when not loaded
    static void unload();     // deletes it once control returns

    // The "View Help" command: load, let pending events run once, unload.
    static void ViewHelp();

private:
    explicit Form8(QWidget* parent = nullptr);
    void Form_Load();
};
