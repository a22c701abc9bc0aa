#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <vector>

// The one writer of set-file sections: the new set, the settings dialog's save and the
// run's key updates all put their lines together here, every value checked first.
namespace setfile {

// Refuses (VbError 5) a value that the line of key cannot hold: CR or LF, and "|" for the
// keys whose values also become fields of version lines. Passwords are never shown.
void CheckValue(const QByteArray& key, const QByteArray& value);

// How a destination's FTP passive flag is written: the new-set writer writes "True" or
// "False", the settings dialog "1" or "0". The reader takes both.
enum class PassiveForm { TrueFalse, OneZero };

// Set-file text built line by line, every line ended by CR LF.
class SectionWriter
{
public:
    // Starts after text, which must be empty or end with a line end.
    explicit SectionWriter(QByteArray text = {}) : m_text(std::move(text)) {}

    void line(const QByteArray& text);
    void key(const QByteArray& name, const QByteArray& value); // CheckValue first
    void key(const QByteArray& name, int value);
    void flagKey(const QByteArray& name, bool value); // "-1" or "0"
    // The opening tag, after a blank line unless it is the text's first line.
    void open(const QByteArray& section);
    void close(const QByteArray& section);
    // Section DEST<n>: the Type line and the keys of d's kind (none for an unknown kind).
    // d.FTPPass is the plain password, stored scrambled; one whose scrambled form the line
    // cannot hold is refused.
    void destination(int n, const DestinationRecord& d, PassiveForm passive);

    const QByteArray& text() const { return m_text; }

private:
    QByteArray m_text;
};

// One option key of GENERAL, TIMESTAMP or SCHEDULER and the record field it stores, in
// file order. The new set's writer writes those marked atCreation; the settings dialog's
// save those marked bySettings.
struct OptionKey {
    const char* section;
    const char* name;
    bool atCreation;
    bool bySettings;
    QByteArray (*value)(const BackupSetRecord& set); // in the file's number forms
};
const std::vector<OptionKey>& OptionKeys();

// The settings dialog's save: text, the set file as it is now, with what the dialog owns
// taken from set and sources, and everything else kept byte for byte (STATS, VERSIONS, the
// incomplete marks, sections and lines it does not know, the empty lines). It owns the
// option keys marked bySettings, each changed in its own section (a key the text lacks
// stays missing); FILES, which holds sources in order, a path keeping the date and size its
// line carried; and DEST1 to DestCount, written from set's destinations (a missing one is
// added after the last destination, those beyond DestCount are removed). Throws VbError 5,
// the text unchanged, when FILES is missing or not whole, VERSIONS is not whole, versions
// or destinations stand before FILES, a section it changes runs into another, DestCount is
// above 30, or a value, a source path or a destination field cannot be stored. A key named
// in asShown is written with that text instead of set's number form: the dialog holds its
// timestamp values as the texts the file gave it, so one it did not change goes back as it
// stood, a hand-made "KeepVersions=" or "Accurancy=abc" included.
QByteArray WriteSettings(const QByteArray& text, const BackupSetRecord& set, const QByteArrayList& sources,
    const QHash<QByteArray, QByteArray>& asShown = {});

} // namespace setfile
