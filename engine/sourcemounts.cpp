#include "sourcemounts.h"

#include "core/modEncrypt.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "core/setrows.h"
#include "core/sourcelist.h"
#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/settingsfile.h"
#include "platform/wholeio.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace sourcemounts {

namespace {

// One source a line: its path, its mount ("" for none) and the mounts below it, each
// percent-encoded (so that no field holds a tab or a line break) and joined by tabs.
QByteArray encoded(const QByteArray& path)
{
    return path.toPercentEncoding("/");
}

// The memory's sources; an absent file holds none, as one that cannot be read (*error: its
// errno, EINVAL for what is not a regular file). Lines that cannot be read are passed over.
QHash<QByteArray, Remembered> read(const std::filesystem::path& path, int* error)
{
    QHash<QByteArray, Remembered> sources;
    QByteArray bytes;
    *error = platform::readFile(path, bytes);
    if (*error == ENOENT)
        *error = 0;
    if (*error)
        return sources;
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArrayList fields = line.split('\t');
        if (fields.size() < 2 || fields.first().isEmpty())
            continue;
        Remembered remembered { QByteArray::fromPercentEncoding(fields[1]), {} };
        for (qsizetype i = 2; i < fields.size(); ++i)
            remembered.below << QByteArray::fromPercentEncoding(fields[i]);
        sources.insert(QByteArray::fromPercentEncoding(fields.first()), remembered);
    }
    return sources;
}

QString write(const std::filesystem::path& path, const QHash<QByteArray, Remembered>& sources)
{
    QByteArray text;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        text += encoded(it.key()) + '\t' + encoded(it->mount);
        for (const QByteArray& point : it->below)
            text += '\t' + encoded(point);
        text += '\n';
    }
    std::error_code removed;
    if (text.isEmpty())
        std::filesystem::remove(path, removed); // nothing remembered: no file
    const int error = text.isEmpty() ? removed.value() : platform::writeFileAtomically(path, text);
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

// A source's value name in the shared memory of earlier versions: its plain path with every byte
// but lower-case letters, digits and "-._~/" percent-encoded (its value names compare without
// regard to case).
QString sharedName(const QByteArray& source)
{
    return QString::fromLatin1(source.toPercentEncoding("/", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

// Keeps in the set's own memory the disks the shared memory remembers for its sources (the
// set file's FILES lines, read as a run reads them) and it does not: "" or why it could not.
// shared: the shared memory's values by their names case-folded.
QString carryOver(const QHash<QString, platform::SettingsValue>& shared, const setrows::SetFile& set)
{
    const setreader::LoadedSet loaded = setreader::ReadSet(set.name,
        modEncrypt::DecodeSetText(setfile::ReadFile(set.path)));
    Memory memory(set.name);
    for (const QByteArray& line : loaded.files) {
        if (line.isEmpty())
            continue;
        const QByteArray source = sourcelist::Plain(setfile::FilesLinePath(line));
        const auto mount = shared.constFind(sharedName(source).toCaseFolded());
        if (mount != shared.cend() && !mount->text.isEmpty() && !memory.of(source))
            memory.keep(source, { mount->text, {} });
    }
    return memory.save();
}

} // namespace

std::filesystem::path MemoryPath(const QByteArray& setName)
{
    std::filesystem::path path = setfile::SetFilePath(setName); // checks the set name
    path.replace_filename(setName.toStdString() + ".mounts");
    return path;
}

Memory::Memory(const QByteArray& setName) : m_setName(setName)
{
    const std::filesystem::path path = MemoryPath(setName);
    int error = 0;
    m_sources = read(path, &error);
    if (error)
        m_readError = QStringLiteral("The disks remembered of the sources cannot be read from %1: %2")
                          .arg(QFile::decodeName(path.c_str()), QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<Remembered> Memory::of(const QByteArray& source) const
{
    const auto found = m_sources.constFind(sourcelist::Plain(source));
    return found == m_sources.cend() ? std::nullopt : std::optional(*found);
}

void Memory::keep(const QByteArray& source, const Remembered& found)
{
    const QByteArray key = sourcelist::Plain(source);
    const auto kept = m_sources.constFind(key);
    if (found == Remembered {}) { // on no disk of its own: nothing to remember
        m_changed = m_sources.remove(key) || m_changed;
        return;
    }
    if (kept != m_sources.cend() && *kept == found)
        return;
    m_sources.insert(key, found);
    m_changed = true;
}

void Memory::keepOnly(const QByteArrayList& sources)
{
    QSet<QByteArray> named;
    for (const QByteArray& source : sources)
        named.insert(sourcelist::Plain(source));
    m_changed = m_sources.removeIf([&](const auto& kept) { return !named.contains(kept.key()); }) > 0 || m_changed;
}

QString Memory::save()
{
    if (!m_changed)
        return {};
    m_changed = false;
    if (const QString why = write(MemoryPath(m_setName), m_sources); !why.isEmpty())
        return QStringLiteral("Cannot remember the disks of the sources: %1").arg(why);
    return {};
}

QString Forget(const QByteArray& setName, const QByteArrayList& sources)
{
    const std::filesystem::path path = MemoryPath(setName);
    int error = 0;
    QHash<QByteArray, Remembered> kept = read(path, &error);
    qsizetype forgotten = 0;
    for (const QByteArray& source : sources)
        forgotten += kept.remove(sourcelist::Plain(source)) ? 1 : 0;
    QString why = error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
    if (why.isEmpty() && forgotten > 0)
        why = write(path, kept);
    return why.isEmpty() ? QString() : QStringLiteral("Cannot forget the disks of the sources: %1").arg(why);
}

QString CarryOverShared()
{
    const platform::SettingsFile file(platform::baseFolder() / "source-mounts.ini");
    std::error_code error;
    if (!std::filesystem::exists(file.path(), error))
        return {};
    int readError = 0;
    const QHash<QString, platform::SettingsValue> shared = file.values(QStringLiteral("Source mounts"), &readError);
    if (readError)
        return QStringLiteral("%1 stays for the next start; it cannot be read: %2")
            .arg(QFile::decodeName(file.path().c_str()), QString::fromLocal8Bit(std::strerror(readError)));
    QStringList failures;
    for (const setrows::SetFile& set : setrows::ListSetFiles(platform::baseSubFolder("data"))) {
        QString why;
        try {
            why = carryOver(shared, set);
        } catch (const std::exception& e) {
            why = QString::fromLocal8Bit(e.what());
        }
        if (!why.isEmpty())
            failures << QStringLiteral("the set \"%1\" cannot take them: %2").arg(QString::fromUtf8(set.name), why);
    }
    if (failures.isEmpty() && !std::filesystem::remove(file.path(), error) && error)
        failures << QStringLiteral("it cannot be removed: %1").arg(QString::fromLocal8Bit(error.message()));
    if (failures.isEmpty())
        return {};
    return QStringLiteral("%1 stays for the next start; %2")
        .arg(QFile::decodeName(file.path().c_str()), failures.join(QStringLiteral("; ")));
}

} // namespace sourcemounts
