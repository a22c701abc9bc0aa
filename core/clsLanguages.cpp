/*
 * Translates window captions and stored messages from a text file of language sections, and writes
 * that file from the program's own windows. LoadLanguageSection keeps the lines of one language in
 * m_section, GetControlCaption searches them by key, and ChangeLanguage applies what it finds to a
 * window and to the message slots. makeLocalizationFile goes the other way and collects captions
 * and messages under the same keys, so both directions must agree on how a key is built and on the
 * four-TAB separator.
 */
#include "clsLanguages.h"

#include "core/errornumbers.h"
#include "core/modErrHandler.h"
#include "core/setfile.h"
#include "platform/basefolder.h"

#include <algorithm>
#include <filesystem>

namespace {

const char kFileName[] = "localization.txt";
const QByteArray kSeparator("\t\t\t\t");
const QByteArray kLineEnd("\r\n");

std::filesystem::path languageFile()
{
    return platform::baseFolder() / kFileName;
}

bool sameKey(const QByteArray& a, const QByteArray& b)
{
    return a.toUpper() == b.toUpper();
}

// Kinds of control whose caption the file holds.
bool hasCaption(const QByteArray& typeName)
{
    return typeName == "Label" || typeName == "CommandButton" || typeName == "SkinLabel" || typeName == "Frame"
        || typeName == "CheckBox";
}

// Used for both reading and writing, so a change here orphans the tab lines of existing files.
// Window "Main", strip "Strip" and tab 2 give "MainStripTabs2".
QByteArray tabKey(const QByteArray& windowName, const QByteArray& controlName, int tab)
{
    return windowName + controlName + "Tabs" + QByteArray::number(tab);
}

} // namespace

// Slots fill from the front and are not freed, so the used ones form an unbroken run. getMessages
// and makeLocalizationFile depend on this when they stop at the first unused slot.
void clsLanguages::setMessage(const QByteArray& key, const QByteArray& text)
{
    for (MessageSlot& slot : m_messages) {
        if (!slot.used) {
            slot = { key, text, true };
            return;
        }
    }
}

QByteArray clsLanguages::getMessages(const QByteArray& key) const
{
    for (const MessageSlot& slot : m_messages) {
        if (!slot.used)
            break;
        if (sameKey(slot.key, key))
            return slot.text;
    }
    return {};
}

QByteArrayList clsLanguages::LoadLanguageSection(const QByteArray& lang)
{
    // Set before the file is looked at, so lang becomes current even when its section is missing.
    // When ChangeLanguage falls back, its second load makes "English" current.
    modLanguages::CurrentLanguage = lang;
    m_section.clear();
    m_damaged.clear();
    const std::filesystem::path path = languageFile();
    if (!LangFileExists(QByteArray::fromStdString(path.string())))
        return m_section;

    const QByteArray text = setfile::ReadFile(path);
    const QByteArray opening = "<" + lang.toUpper() + ">";
    const QByteArray closing = "</" + lang.toUpper() + ">";
    bool inside = false;
    qsizetype start = 0;
    // Counts every line of the file from 1, those outside the section and empty ones included, so
    // the numbers in m_damaged match what a text editor shows.
    for (int number = 1; start < text.size(); ++number) {
        const qsizetype end = text.indexOf('\n', start);
        // A last line without a line feed may have lost its end. The closing marker is tested
        // before this flag, so a file that ends right after "</NAME>" still closes its section.
        const bool cutOff = end < 0;
        QByteArray line = text.mid(start, (cutOff ? text.size() : end) - start);
        start = cutOff ? text.size() : end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray marker = line.toUpper();
        if (!inside) {
            // The marker must be the whole line. Once a section has closed, a later opening marker
            // of the same name starts collecting again, so repeated sections add up.
            inside = marker == opening;
        } else if (marker == closing) {
            inside = false;
        } else if (cutOff) {
            m_damaged << QStringLiteral("line %1: cut off").arg(number);
        } else if (line.isEmpty()) {
            continue;
        } else if (!line.contains(kSeparator)) {
            m_damaged << QStringLiteral("line %1: no four-TAB separator").arg(number);
        } else {
            m_section << line;
        }
    }
    // The lines gathered so far are kept; the missing end is only listed.
    if (inside)
        m_damaged << QStringLiteral("section <%1> not closed").arg(QString::fromUtf8(lang));
    return m_section;
}

QByteArray clsLanguages::GetControlCaption(const QByteArray& key) const
{
    for (const QByteArray& line : m_section) {
        const qsizetype separator = line.indexOf(kSeparator);
        if (separator < 0 || !sameKey(line.left(separator), key))
            continue;
        // The text ends at a second separator if there is one, so anything after it on the line is
        // ignored: key, four TABs, "Open", four TABs, "note" gives "Open". Without one, the length
        // -1 takes the rest of the line.
        const qsizetype textStart = separator + kSeparator.size();
        const qsizetype textEnd = line.indexOf(kSeparator, textStart);
        return line.mid(textStart, textEnd < 0 ? -1 : textEnd - textStart);
    }
    return {};
}

void clsLanguages::ChangeLanguage(modLanguages::CaptionedWindow& myForm, const QByteArray& strLang)
{
    // Whatever cannot be read leaves the captions as they are.
    auto load = [this](const QByteArray& lang) {
        try {
            LoadLanguageSection(lang);
        } catch (const VbError&) {
            // A failed read then looks like a language without lines, which leads to the English
            // fallback below.
            m_section.clear();
        }
    };
    load(strLang);
    // The fallback is for the section as a whole. If strLang has lines but lacks one key, that
    // caption keeps its present text and is not looked up in English.
    if (m_section.isEmpty())
        load("English");

    const QByteArray window = myForm.windowName();
    for (const modLanguages::ControlCaption& control : myForm.controls()) {
        if (hasCaption(control.typeName)) {
            const QByteArray caption = GetControlCaption(window + control.name);
            // Latin-1 maps each byte to one character, the reverse of the toLatin1 call in
            // makeLocalizationFile.
            if (!caption.isEmpty())
                myForm.setCaption(control.name, QString::fromLatin1(caption));
        } else if (control.typeName == "TabStrip") {
            for (int tab = 1; tab <= control.tabs.size(); ++tab) {
                const QByteArray caption = GetControlCaption(tabKey(window, control.name, tab));
                if (!caption.isEmpty())
                    myForm.setTabCaption(control.name, tab, QString::fromLatin1(caption));
            }
        }
    }
    for (MessageSlot& slot : m_messages) {
        if (!slot.used)
            continue;
        // A message's key is looked up as it stands, without a window name in front. Slots sharing
        // a key all get the same text.
        const QByteArray text = GetControlCaption(slot.key);
        if (!text.isEmpty())
            slot.text = text;
    }
}

bool clsLanguages::LangFileExists(const QByteArray& asPath)
{
    if (asPath.isEmpty())
        return false;
    std::error_code error;
    // The error_code form reports a failed query through error instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(asPath.toStdString()), error) && !error;
}

QByteArray clsLanguages::LangTrimPath(const QByteArray& asPath)
{
    // Without a "/" lastIndexOf gives -1, so the cut starts at 0 and keeps everything; a path
    // ending in "/" gives an empty name.
    return asPath.mid(asPath.lastIndexOf('/') + 1);
}

void clsLanguages::makeLocalizationFile()
{
    const std::vector<modLanguages::CaptionedWindow*> windows = modLanguages::LoadAllForms();
    // The whole file is built in memory, so a refusal raised in the lambdas below happens before
    // the old file is touched.
    QByteArray text = "<English>" + kLineEnd;
    // A line break inside a key or text would cut its line in two: refused, not written.
    auto line = [&text](const QByteArray& key, const QByteArray& value) {
        if (key.contains('\r') || key.contains('\n') || value.contains('\r') || value.contains('\n'))
            Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("clsLanguages"),
                QStringLiteral("The text of \"%1\" holds a line break, which %2 cannot store")
                    .arg(QString::fromUtf8(key), QLatin1String(kFileName)));
        text += key + kSeparator + value + kLineEnd;
    };
    auto captionLine = [&line](const QByteArray& key, const QString& caption) {
        // Tested before toLatin1, which cannot keep such characters: "é" (U+00E9) passes, "€"
        // (U+20AC) is refused.
        if (!std::all_of(caption.begin(), caption.end(), [](QChar c) { return c.unicode() <= 0xFF; }))
            Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("clsLanguages"),
                QStringLiteral("The text of \"%1\" holds a character outside Latin-1, which %2 cannot store")
                    .arg(QString::fromUtf8(key), QLatin1String(kFileName)));
        line(key, caption.toLatin1());
    };
    for (const modLanguages::CaptionedWindow* window : windows) {
        const QByteArray name = window->windowName();
        for (const modLanguages::ControlCaption& control : window->controls()) {
            if (hasCaption(control.typeName)) {
                captionLine(name + control.name, control.caption);
            } else if (control.typeName == "TabStrip") {
                for (int tab = 1; tab <= control.tabs.size(); ++tab)
                    captionLine(tabKey(name, control.name, tab), control.tabs.at(tab - 1));
            }
        }
    }
    for (const MessageSlot& slot : m_messages) {
        if (!slot.used)
            break;
        // Message texts are already bytes of the file's encoding, so they skip the Latin-1 check
        // but not the line-break check.
        line(slot.key, slot.text);
    }
    text += "</English>" + kLineEnd;
    setfile::WriteFileAtomic(languageFile(), text);
}
