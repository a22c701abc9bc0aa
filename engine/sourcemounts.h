#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <filesystem>
#include <optional>

// The disks a set's sources led into at their last runs, kept with the set in its side file
// "<set>.mounts" of the data folder. Per source (by its plain path, sourcelist::Plain): the
// mount of its own its path led into, and the mounts below it (a folder source), as real
// paths (links resolved). A run reads it once and writes it once; a source's memory is
// forgotten when the person takes the source out of the set or adds it again, or a run finds
// the set no longer naming it, and goes with the set, so that a new set starts with none.
namespace sourcemounts {

struct Remembered {
    QByteArray mount;     // the mount of its own the path led into; "" for none
    QByteArrayList below; // the mounts below a folder source
    bool operator==(const Remembered&) const = default;
};

// The set's side file.
std::filesystem::path MemoryPath(const QByteArray& setName);

// The memory of one set's sources, read when made.
class Memory
{
public:
    explicit Memory(const QByteArray& setName);
    // "" or, when the side file is there and cannot be read (it then remembers nothing), a
    // text naming it and why.
    const QString& readError() const { return m_readError; }
    // What the source's last run that found it remembered; nullopt for nothing.
    std::optional<Remembered> of(const QByteArray& source) const;
    // What this run found of the source, written by save.
    void keep(const QByteArray& source, const Remembered& found);
    // Forgets every source but these (the set's sources at this run), written by save.
    void keepOnly(const QByteArrayList& sources);
    // Writes the memory when anything kept differs from what was read: "" or why it could not.
    QString save();

private:
    QByteArray m_setName;
    QHash<QByteArray, Remembered> m_sources;
    bool m_changed = false;
    QString m_readError;
};

// Forgets what is remembered of these sources of the set: "" or why it could not.
QString Forget(const QByteArray& setName, const QByteArrayList& sources);

// Once at the start: the disks that the one memory of all sets kept by earlier versions
// ("source-mounts.ini" in the base folder) remembers for each set's sources go into the set's
// own memory where it remembers none, and that file is removed once every set has them: ""
// or what could not be done (a set that cannot be read, named; the file then stays).
QString CarryOverShared();

} // namespace sourcemounts
