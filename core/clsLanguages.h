#pragma once

#include "core/modLanguages.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>
#include <array>

// A language: a table of message texts by key, and the captions of windows translated from
// the file "localization.txt" in the base folder. That file holds one section per language,
// a line "<Name>" to a line "</Name>" (markers compared without regard to case), each line
// between them a key, four TABs and the text, lines ended by CR LF. A control's key is its
// window's name followed by its name; a tab's key adds the strip's name, "Tabs" and the
// tab's number from 1. The file is ISO-8859-1 text: captions are read and written in it;
// message texts are kept as its bytes. Keys compare without regard to ASCII letter case.
// Failures of the file go to the caller as VbError, except in ChangeLanguage, which
// changes nothing it cannot read.
class clsLanguages
{
public:
    static constexpr int kMessageSlots = 201;

    // Stores a message in the first free slot (the same key may take two; look-ups find the
    // first). A full table refuses it silently.
    void setMessage(const QByteArray& key, const QByteArray& text);
    // The text of the first message whose key matches; empty when none does.
    QByteArray getMessages(const QByteArray& key) const;

    // Gives myForm's captions (labels, buttons, frames, check boxes, tab strips) and the
    // stored messages the texts of language strLang, falling back to "English" when the
    // file has no lines for strLang. A text found empty, or not found, changes nothing.
    void ChangeLanguage(modLanguages::CaptionedWindow& myForm, const QByteArray& strLang);

    // Whether asPath names an existing file (not a folder). False on any error.
    static bool LangFileExists(const QByteArray& asPath);
    // The part of asPath after its last "/" (all of it when it has none).
    static QByteArray LangTrimPath(const QByteArray& asPath);

    // Loads the program's windows (modLanguages::LoadAllForms) and replaces the language
    // file with one section, "English", of their captions and then the stored messages.
    // The file is replaced whole or not at all; a key or text holding CR or LF, or a caption
    // holding a character outside ISO-8859-1, is refused (VbError 5) before anything is
    // written.
    void makeLocalizationFile();

    // Reads the lines of language lang's section (every section of that name, in file
    // order) and makes lang the current language. Lines are the ones between the markers,
    // without empty ones; a missing file or section gives none. A line that is cut off (the
    // file ends inside it) or has no four-TAB separator is skipped and listed in
    // damagedLines(), as is a section the file ends inside.
    QByteArrayList LoadLanguageSection(const QByteArray& lang);
    // What the last LoadLanguageSection skipped or found unfinished, one text per fault
    // naming its line.
    const QStringList& damagedLines() const { return m_damaged; }

private:
    // The text of the first section line whose key matches key; empty when none does.
    QByteArray GetControlCaption(const QByteArray& key) const;

    struct MessageSlot {
        QByteArray key;
        QByteArray text;
        bool used = false;
    };
    std::array<MessageSlot, kMessageSlots> m_messages;
    QByteArrayList m_section;
    QStringList m_damaged;
};
