#pragma once

#include <QByteArray>
#include <functional>

// UU-encoding of one file into a text block (the historical uuencode format), so that a
// backup archive or the test file can travel in the plain-text body of a mail.
//
// The block: "begin 664 <name>", one data line per piece of at most 45 bytes (a length
// character, then four characters per three bytes, the last piece padded with 0x20 bytes),
// the line "`" and the line "end"; every line ends with CR LF, a six-bit 0 is written "`".
// <name> is the file's base name; a name holding CR, LF or NUL is refused (it cannot go
// into the begin line). Nothing is written to disk. The event loop runs at most every
// ~50 ms while a large file is encoded. Failures (missing or unreadable file, refused name)
// throw VbError with the file's name in the description.
namespace modUUEncode {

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
