#pragma once

#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QWebEngineView;

// The program's web window: the maker's web site (the branding value BrandingWebSite) in an
// embedded browser, with an address box and "Go", "Back", "Forward", "Stop", "Refresh", and
// a status bar whose first panel shows the address of the link under the mouse. The caption
// and the address box follow the page shown once it has loaded. Opens maximised; closing it
// unloads it with its history, and the next instance() loads it anew. One instance. Built
// into the web module (webmodule.h), which the program loads only to show this window.
class frmWebsite : public QWidget
{
    Q_OBJECT

public:
    static frmWebsite* instance(); // loads the window (and requests the web site) on first use
    static frmWebsite* loaded();   // the instance, or nullptr when not loaded
    static void unload();          // hides it and deletes it once control returns

    // What a window loaded later shows first (its caption too), and what is done to it
    // before it requests that page.
    static void SetStart(const QString& site, std::function<void(QWidget*)> prepare);

    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr; // the browser's status text
    QLabel* Panel2 = nullptr; // never written
    QGroupBox* frmBrowser = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command3 = nullptr; // Go
    QPushButton* Command4 = nullptr; // Back
    QPushButton* Command5 = nullptr; // Forward
    QPushButton* Command6 = nullptr; // Stop
    QPushButton* Command7 = nullptr; // Refresh
    QWebEngineView* WebBrowser1 = nullptr;

    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void WebBrowser1_StatusTextChange(const QString& Text);
    void WebBrowser1_DownloadComplete();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmWebsite(QWidget* parent = nullptr);
    void Form_Load();
    void ResizeControls();
    void Navigate(const QString& address);
};
