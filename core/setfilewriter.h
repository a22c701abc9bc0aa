#pragma once

#include "core/records.h"

#include <QByteArray>

// The one writer of set-file sections: the new set, the settings dialog's rewrite and the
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

} // namespace setfile
