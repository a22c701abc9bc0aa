#pragma once

#include "platform/filecopy.h"
#include "platform/sourceread.h"

#include <QByteArray>
#include <functional>

// UU-encoding of one file into a text block (the historical uuencode format), so that a
// backup archive or the test file can travel in the plain-text body of a mail.
//
// The block: "begin 664 <name>", one data line per piece of at most 45 bytes (a length
// character, then four characters per three bytes, the last piece padded with 0x20 bytes),
// the line "`" and the line "end"; every line ends with CR LF, a six-bit 0 is written "`".
// <name> is the file's base name; a name holding CR, LF or NUL is refused (it cannot go
// into the begin line). Nothing is written to disk. AppendUUEncodedFile lets the event loop
// run at most every ~50 ms while a large file is encoded. Failures (missing or unreadable file, refused name)
// throw VbError with the file's name in the description.
namespace modUUEncode {

// Encodes one file part by part, so that a caller can send the block while it is made and
// hold only one part at a time. The constructor checks the name and opens the file, and
// throws as UUEncodeFile does; appendNext() reads the file's next part. The parts joined
// are exactly the block, and each part is whole lines. The file is read through one
// platform::SourceReader: the block holds the file up to the size it had when it was opened
// (less where it ended before), and reading() tells how the file stood after its last byte.
class UUEncoder
{
public:
    static constexpr qsizetype kPartBytes = 45 * 1456; // file bytes per part (about 64 KiB)

    explicit UUEncoder(const QByteArray& path);

    // Appends the next part: the begin line before the first data lines, the data lines of
    // at most maxBytes more of the file (a multiple of 45), and after the last ones the
    // lines "`" and "end". Throws VbError 75 when the file cannot be read.
    void appendNext(QByteArray& out, qsizetype maxBytes = kPartBytes);
    bool atEnd() const { return m_ended; }
    // Once atEnd(): whether the file changed while it was read (Unchanged, Grew, Changed), and
    // the size its reading began with.
    platform::ReadingEnd reading() const { return m_reading; }
    qint64 fileSize() const { return m_size; }
    qsizetype nameLength() const { return m_name.size(); }

private:
    QByteArray m_path;
    QByteArray m_name; // the base name, for the begin line
    platform::ReadOnlyFile m_file;
    platform::SourceReader m_reader;
    platform::ReadingEnd m_reading;
    qint64 m_size = 0;    // the file's size when it was opened; that much is encoded
    qint64 m_done = 0;    // file bytes encoded so far
    bool m_begun = false; // the begin line is out
    bool m_ended = false; // the closing lines are out
    QByteArray m_buffer;  // file bytes of the part being encoded
};

// The encoded block of the file at strFile. For a backup mail (TestMailPending false) the
// run window's status box shows "Encoding Attachments... please wait" while it runs.
QByteArray UUEncodeFile(const QByteArray& strFile);

// Appends the encoded block of the file at path to out, growing out once to its final
// size. Stops early and returns false when cancelled() becomes true (out then holds a
// partial block the caller discards); true when the whole block was appended.
bool AppendUUEncodedFile(const QByteArray& path, QByteArray& out, const std::function<bool()>& cancelled = {});

// The number of bytes the block of a file of n bytes named name takes.
qsizetype EncodedSize(qsizetype n, qsizetype nameLength);

} // namespace modUUEncode
