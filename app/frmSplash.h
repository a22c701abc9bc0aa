#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

class QLabel;
class QTimer;
class SkinScheme;

// The splash window, the first window of the process. Its load fills the branding values
// and provides the skin object every window's skinning uses; 75 ticks of its 2 ms timer
// later it loads and shows the main window and hides itself, staying loaded (holding the
// skin object) until the exit. One instance: instance() loads it, unload() hides it and
// deletes it later.
class frmSplash : public QWidget
{
    Q_OBJECT

public:
    static frmSplash* instance(); // loads the window (runs Form_Load) on first use
    static frmSplash* loaded();   // the instance, or nullptr when not loaded
    static void unload();

    void Timer2_Timer();
    // Hides the window and lets go of what only a visible splash needs: its picture and its
    // window on the screen (made again when it shows).
    void hideAway();

    SkinScheme* skn = nullptr;
    QTimer* Timer2 = nullptr;
    QLabel* Image1 = nullptr;
    int16_t SplashTicks = 0;

signals:
    // The main window's load said the program must end (a second instance, a refused
    // service start); the application quits with exit status status.
    void programMustEnd(int status);

private:
    frmSplash();
    void Form_Load();
};
