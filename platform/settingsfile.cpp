/*
 * Reads and rewrites INI files that hold registry-like sections of named values. load turns the
 * whole file into a vector of sections, in file order, and save turns such a vector back into
 * text; the queries search what load gives, and the changes alter it and save it, so no contents
 * are kept between calls. encodeValue and decodeValue are the two directions of one value's form.
 * registryFile, GetSetting and SaveSetting choose the file in the base folder and work through the
 * same class.
 */
#include "settingsfile.h"

#include "atomicfile.h"
#include "basefolder.h"
#include "wholeio.h"

#include <QHash>
#include <QList>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kDwordPrefix[] = "dword:";

std::atomic<uint64_t> s_readSteps { 0 };

bool sameName(const QString& a, const QString& b)
{
    ++s_readSteps;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool validSection(const QString& section)
{
    return !section.isEmpty() && !section.contains(u']') && !section.contains(u'\r') && !section.contains(u'\n')
        && !section.contains(QChar(0));
}

// Refuses names that load would read back differently: it trims blanks around a name, takes a
// leading ';' or '#' for a comment, and a leading '[' can make the line a section header. The
// first '=' ends the name, so "a=b" set to 1 would come back as a with the value "b=1".
bool validName(const QString& name)
{
    if (name.isEmpty())
        return true; // the key's unnamed value
    for (const QChar c : name)
        if (c == u'=' || c == u':' || c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    return name.trimmed() == name && !name.startsWith(u'[') && !name.startsWith(u';') && !name.startsWith(u'#');
}

// True for text that would change if it stood bare: load trims blanks at the ends and splits at a
// line feed, and decodeValue takes a leading quote or "dword:" as syntax. The text "dword:10"
// would come back as the number 16.
bool needsQuotes(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    if (isBlank(text.front()) || isBlank(text.back()) || text.startsWith('"') || text.startsWith(kDwordPrefix))
        return true;
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads up to the first quote that is not escaped and ignores what follows it. Without a closing
// quote the text runs to the end, and a lone backslash at the end is kept.
QByteArray unquote(const QByteArray& text) // text begins with '"'
{
    QByteArray out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            break;
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'x':
            // Needs two hex digits: \x1b gives 1 * 16 + 11 = 27, and the loop then goes on after
            // the b. With fewer digits the x stands for itself.
            if (i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
                out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
                i += 2;
            } else {
                out += 'x';
            }
            break;
        default: out += e; // \\ and \" and anything else stand for themselves
        }
    }
    return out;
}

QByteArray trimBlanks(const QByteArray& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

} // namespace

SettingsFile::SettingsFile(std::filesystem::path path) : m_path(std::move(path)) {}

QByteArray SettingsFile::encodeValue(const SettingsValue& value)
{
    // Through uint32_t a negative number gets its two's complement digits: 255 becomes
    // dword:000000ff and -1 becomes dword:ffffffff, which decodeValue casts back to -1.
    if (value.type == SettingsValue::DWord)
        return kDwordPrefix + QByteArray::number(uint32_t(value.number), 16).rightJustified(8, '0');
    if (!needsQuotes(value.text))
        return value.text;
    QByteArray out = "\"";
    for (const char c : value.text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as
            // control bytes, so UTF-8 text passes unchanged. unquote wants two digits, hence the
            // padding.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                out += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

SettingsValue SettingsFile::decodeValue(const QByteArray& text)
{
    if (text.startsWith('"'))
        return SettingsValue::string(unquote(text));
    if (text.startsWith(kDwordPrefix)) {
        bool ok = false;
        // sizeof counts the closing NUL, so the digits start at 7 - 1 = 6. Digits that do not
        // parse or exceed 32 bits leave ok false, and the value is kept as text.
        const uint32_t n = text.mid(int(sizeof kDwordPrefix) - 1).trimmed().toUInt(&ok, 16);
        if (ok)
            return SettingsValue::dword(int32_t(n));
    }
    return SettingsValue::string(text);
}

int SettingsFile::load(std::vector<Section>& sections) const
{
    sections.clear();
    QByteArray bytes;
    // Other errors go back to the caller, so a change stops here and does not replace a file whose
    // contents it could not read.
    if (const int e = readFile(m_path, bytes))
        return e == ENOENT ? 0 : e; // no file: no sections
    // The sections and each one's names by their case-folded spelling (the way sameName
    // compares), so that a line finds its own without a look at every other.
    QHash<QString, size_t> sectionAt;
    // Runs parallel to sections, entryAt[i] indexing the entries of sections[i]. Positions are
    // stored, not pointers, as the vectors may move their elements when they grow.
    std::vector<QHash<QString, size_t>> entryAt;
    std::optional<size_t> current;
    for (QByteArray line : bytes.split('\n')) {
        ++s_readSteps;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = trimBlanks(line);
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            const QString name = QString::fromUtf8(trimmed.mid(1, trimmed.size() - 2));
            auto found = sectionAt.constFind(name.toCaseFolded());
            // A header seen before, in whatever case, reopens its section: [A] and a later [a]
            // give one section spelled A.
            if (found == sectionAt.cend()) {
                found = sectionAt.insert(name.toCaseFolded(), sections.size());
                sections.push_back(Section { name, {} });
                entryAt.emplace_back();
            }
            current = *found;
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them: a=b=c is a with the
        // value "b=c".
        const qsizetype eq = line.indexOf('=');
        if (!current || eq < 0 || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue; // comments and stray lines carry no value
        const QString name = QString::fromUtf8(trimBlanks(line.left(eq)));
        const SettingsValue value = decodeValue(trimBlanks(line.mid(eq + 1)));
        std::vector<Entry>& entries = sections[*current].entries;
        QHash<QString, size_t>& names = entryAt[*current];
        if (const auto found = names.constFind(name.toCaseFolded()); found != names.cend()) {
            entries[*found].value = value; // a repeated name: the last line counts
        } else {
            names.insert(name.toCaseFolded(), entries.size());
            entries.push_back(Entry { name, value });
        }
    }
    return 0;
}

// Writes only what load keeps, so comments and stray lines in a file edited by hand do not outlast
// a change.
int SettingsFile::save(const std::vector<Section>& sections) const
{
    QByteArray out;
    for (const Section& s : sections) {
        if (!out.isEmpty())
            out += '\n';
        out += '[' + s.name.toUtf8() + "]\n";
        for (const Entry& e : s.entries)
            out += e.name.toUtf8() + '=' + encodeValue(e.value) + '\n';
    }
    std::error_code ec;
    std::filesystem::create_directories(m_path.parent_path(), ec);
    return writeFileAtomically(m_path, out, 0600);
}

std::optional<SettingsValue> SettingsFile::value(const QString& section, const QString& name, int* error) const
{
    std::vector<Section> sections;
    const int e = load(sections);
    // After a failed load sections is empty, so the search finds nothing and *error alone tells an
    // unreadable file from an absent value.
    if (error)
        *error = e;
    for (const Section& s : sections)
        if (sameName(s.name, section))
            for (const Entry& entry : s.entries)
                if (sameName(entry.name, name))
                    return entry.value;
    return std::nullopt;
}

QHash<QString, SettingsValue> SettingsFile::values(const QString& section, int* error) const
{
    std::vector<Section> sections;
    const int e = load(sections);
    if (error)
        *error = e;
    QHash<QString, SettingsValue> found;
    for (const Section& s : sections)
        if (sameName(s.name, section))
            for (const Entry& entry : s.entries)
                if (const QString key = entry.name.toCaseFolded(); !found.contains(key))
                    found.insert(key, entry.value); // the first, as value finds it
    return found;
}

bool SettingsFile::hasSection(const QString& section, int* error) const
{
    std::vector<Section> sections;
    const int e = load(sections);
    if (error)
        *error = e;
    for (const Section& s : sections)
        if (sameName(s.name, section))
            return true;
    return false;
}

int SettingsFile::setValue(const QString& section, const QString& name, const SettingsValue& value)
{
    return setValues({ { section, name, value } });
}

int SettingsFile::setValues(const std::vector<Change>& changes)
{
    // The names are checked before the file is read, so one bad change among several leaves the
    // file untouched.
    for (const Change& change : changes)
        if (!validSection(change.section) || !validName(change.name))
            return EINVAL;
    std::vector<Section> sections;
    if (const int e = load(sections))
        return e;
    for (const Change& change : changes) {
        // Looked up anew for each change: emplace_back may move the sections, which would leave an
        // earlier pointer dangling. A section added for one change is found by the next.
        Section* target = nullptr;
        for (Section& s : sections)
            if (sameName(s.name, change.section))
                target = &s;
        if (!target)
            target = &sections.emplace_back(Section { change.section, {} });
        bool found = false;
        for (Entry& entry : target->entries)
            if (sameName(entry.name, change.name)) {
                entry.value = change.value; // the name keeps the spelling it was created with
                found = true;
            }
        if (!found)
            target->entries.push_back(Entry { change.name, change.value });
    }
    return save(sections);
}

int SettingsFile::createSection(const QString& section)
{
    if (!validSection(section))
        return EINVAL;
    std::vector<Section> sections;
    if (const int e = load(sections))
        return e;
    for (const Section& s : sections)
        if (sameName(s.name, section))
            return 0;
    sections.push_back(Section { section, {} });
    return save(sections);
}

int SettingsFile::removeValue(const QString& section, const QString& name)
{
    std::vector<Section> sections;
    if (const int e = load(sections))
        return e;
    for (Section& s : sections) {
        if (!sameName(s.name, section))
            continue;
        // The size shows whether a value went, so an absent name costs no write. Stopping at the
        // section that lost it is enough, as load merges sections of one name.
        const auto before = s.entries.size();
        std::erase_if(s.entries, [&](const Entry& entry) { return sameName(entry.name, name); });
        if (s.entries.size() != before)
            return save(sections);
    }
    return 0;
}

int SettingsFile::removeSection(const QString& section)
{
    std::vector<Section> sections;
    if (const int e = load(sections))
        return e;
    const auto before = sections.size();
    std::erase_if(sections, [&](const Section& s) { return sameName(s.name, section); });
    return sections.size() == before ? 0 : save(sections);
}

uint64_t SettingsFile::readSteps()
{
    return s_readSteps;
}

std::optional<SettingsFile> registryFile(uint32_t root)
{
    switch (root) {
    case HKEY_LOCAL_MACHINE: return SettingsFile(baseFolder() / "registry-machine.ini");
    case HKEY_CURRENT_USER: return SettingsFile(baseFolder() / "registry-user.ini");
    default: return std::nullopt;
    }
}

// baseFolder() may throw, so both callers make the object inside their try block.
static SettingsFile userSettings()
{
    return SettingsFile(baseFolder() / "user-settings.ini");
}

QByteArray GetSetting(const QString& appName, const QString& section, const QString& key,
    const QByteArray& defaultValue)
{
    try {
        const auto v = userSettings().value(appName + u'\\' + section, key);
        if (v && v->type != SettingsValue::String)
            qWarning("Setting %s: the stored value is a number, not text; the default is used", qPrintable(key));
        return v && v->type == SettingsValue::String ? v->text : defaultValue;
    } catch (const std::filesystem::filesystem_error&) {
        return defaultValue; // no base folder: nothing stored
    }
}

int SaveSetting(const QString& appName, const QString& section, const QString& key, const QByteArray& value)
{
    try {
        return userSettings().setValue(appName + u'\\' + section, key, SettingsValue::string(value));
    } catch (const std::filesystem::filesystem_error& e) {
        // A code of 0 would read as success, so it becomes EIO.
        return e.code().value() != 0 ? e.code().value() : EIO;
    }
}

} // namespace platform
