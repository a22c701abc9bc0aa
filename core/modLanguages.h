#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <functional>
#include <vector>

class clsLanguages;

// The shared parts of the translation support: what the language object sees of a window,
// the loader of the program's windows, the shared language object and the language last
// read. Nothing in the program creates a language object or registers a loader; the
// support stands ready for a translated build.
namespace modLanguages {

// One control of a window as the language file names it.
struct ControlCaption {
    QByteArray name;     // the control's name
    QByteArray typeName; // "Label", "CommandButton", "SkinLabel", "Frame", "CheckBox", "TabStrip",
                         // or the name of a kind that has no caption to translate
    QByteArray caption;  // its caption (empty for a tab strip)
    QByteArrayList tabs; // a tab strip's tab captions, tab 1 first
};

// A loaded window whose captions are read and set; the windows layer implements it.
class CaptionedWindow
{
public:
    virtual ~CaptionedWindow() = default;
    virtual QByteArray windowName() const = 0;
    // Its controls in the window's own order.
    virtual std::vector<ControlCaption> controls() const = 0;
    // Sets the caption of control; a control without a caption is left alone.
    virtual void setCaption(const QByteArray& control, const QByteArray& caption) = 0;
    // Sets the caption of tab (from 1) of the tab strip control; no such tab: nothing.
    virtual void setTabCaption(const QByteArray& control, int tab, const QByteArray& caption) = 0;
};

// Loads the program's windows without showing them and returns them in load order. The
// windows layer registers it; nullptr removes it. The windows are not owned by the caller.
using FormLoader = std::function<std::vector<CaptionedWindow*>()>;
void SetFormLoader(FormLoader loader);

// The windows of the registered loader, loaded; none when no loader is registered.
std::vector<CaptionedWindow*> LoadAllForms();

extern clsLanguages* Languages;    // the shared language object; never set in this program
extern QByteArray CurrentLanguage; // the language whose section was read last

} // namespace modLanguages
