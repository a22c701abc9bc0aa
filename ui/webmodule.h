#pragma once

#include <QString>
#include <QtPlugin>
#include <functional>

class QWidget;

// The web window's module: built apart from the program, so that the web engine is loaded
// only when the web window opens (see website.h).
class WebWindowModule
{
public:
    virtual ~WebWindowModule() = default;
    // The web window, loaded on first use: prepare runs on a newly loaded window before it
    // requests site; a window already loaded is returned unchanged.
    virtual QWidget* window(const QString& site, const std::function<void(QWidget*)>& prepare) = 0;
};

#define WebWindowModule_iid "tarvex.WebWindowModule/1"
Q_DECLARE_INTERFACE(WebWindowModule, WebWindowModule_iid)
