#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class clsLanguages;

// The shared parts of the translation support: what the language object sees of a window,
// the list of the program's windows whose captions the language file holds and their
// loader, the shared language object and the language last read. Nothing in the program
// creates a language object; the windows layer registers the loader.
namespace modLanguages {

// One control of a window as the language file names it.
struct ControlCaption {
    QByteArray name;     // the control's name
    QByteArray typeName; // "Label", "CommandButton", "SkinLabel", "Frame", "CheckBox", "TabStrip",
                         // or the name of a kind that has no caption to translate
    QString caption;     // its caption (empty for a tab strip)
    QStringList tabs;    // a tab strip's tab captions, tab 1 first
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
    virtual void setCaption(const QByteArray& control, const QString& caption) = 0;
    // Sets the caption of tab (from 1) of the tab strip control; no such tab: nothing.
    virtual void setTabCaption(const QByteArray& control, int tab, const QString& caption) = 0;
};

// The windows whose captions the language file holds, in the order they are loaded.
inline constexpr std::array<const char*, 21> kFormNames { "Form8", "frmAbout", "frmAddFTP", "frmDecrypt", "frmEmailAdd",
    "frmExtract", "frmFilesAndDirectories", "frmFTPBrowse", "frmFTPNewFolder", "frmLanAdd", "frmPrefs2",
    "frmProcessing", "frmRestoreToNew", "frmRestoring", "frmSck", "frmSettings", "frmStillRunning",
    "frmTimeStampSettings", "frmWarning", "frmWebsite", "frmWizard" };

// Loads the named window without showing it (running its load handler) and returns it, not
// owned by the caller; nullptr when the program has no such window to load. The windows
// layer registers it; nullptr removes it.
using FormLoader = std::function<CaptionedWindow*(const QByteArray& formName)>;
void SetFormLoader(FormLoader loader);

// The listed window formName, loaded; nullptr for a name not in kFormNames, without a
// registered loader, or when the loader has no such window.
CaptionedWindow* LoadForm(const QByteArray& formName);
// The listed windows, loaded in the list's order; those the loader has not are left out.
std::vector<CaptionedWindow*> LoadAllForms();

extern clsLanguages* Languages;    // the shared language object; never set in this program
extern QByteArray CurrentLanguage; // the language whose section was read last

} // namespace modLanguages
