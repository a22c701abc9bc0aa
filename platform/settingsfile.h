#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// The settings files that stand in for the registry and the per-user settings store.
//
// A SettingsFile is an INI file of sections, each section one registry key (its path, such
// as "SOFTWARE\Tarvex Software\Tarvex\Settings"), holding named values:
//     [SOFTWARE\Tarvex Software\Tarvex\Settings]
//     chkLog=1
// Section and value names compare without regard to case and keep the spelling they were
// created with. A text value is written as its bytes when it holds no CR, LF or NUL, has
// no blank or tab at either end and does not begin with '"' or "dword:"; otherwise it is
// written in double quotes with backslash escapes (\\ \" \r \n \t \0 \xHH). A number value
// is "dword:" and eight hex digits. Values round-trip byte for byte.
// Every call reads the file afresh (nothing is cached, nothing is created by reading);
// every change rewrites the whole file atomically with mode 0600.
namespace platform {

// A stored value: text bytes (the registry's string type, 1) or a 32-bit number (type 4).
struct SettingsValue {
    enum Type : int { String = 1, DWord = 4 };
    Type type = String;
    QByteArray text;    // String
    int32_t number = 0; // DWord

    static SettingsValue string(const QByteArray& text) { return { String, text, 0 }; }
    static SettingsValue dword(int32_t number) { return { DWord, QByteArray(), number }; }
    bool operator==(const SettingsValue&) const = default;
};

class SettingsFile
{
public:
    explicit SettingsFile(std::filesystem::path path);
    const std::filesystem::path& path() const { return m_path; }

    // The value, or nullopt when the file, the section or the value is absent. *error gets
    // 0, or the errno when the file exists but cannot be read (then the result is nullopt).
    std::optional<SettingsValue> value(const QString& section, const QString& name, int* error = nullptr) const;
    bool hasSection(const QString& section, int* error = nullptr) const;
    // Every value of the section, read once, by its name case-folded (QString::toCaseFolded);
    // none when the file or the section is absent. *error as for value.
    QHash<QString, SettingsValue> values(const QString& section, int* error = nullptr) const;

    // Changes. Each returns 0 or an errno: EINVAL for a name the file form cannot hold
    // (empty section; "]", CR, LF or NUL in a section; "=", ":", CR, LF or NUL in a value
    // name, a value name with blanks at either end or beginning with "[", ";" or "#"),
    // EACCES for a read-only file, or the error of the failing read or write.
    int setValue(const QString& section, const QString& name, const SettingsValue& value);
    // Each value set as setValue sets it, all in one write (none when a name is invalid).
    struct Change {
        QString section;
        QString name;
        SettingsValue value;
    };
    int setValues(const std::vector<Change>& changes);
    int createSection(const QString& section);                    // an existing section is left as it is
    int removeValue(const QString& section, const QString& name); // absent: 0, nothing written
    int removeSection(const QString& section);                    // absent: 0, nothing written

    // The steps the reads of settings files in this process have taken: one per line read
    // and one per name compared with another. A read's work grows with its file, not with
    // the file's square (tests hold it to that).
    static uint64_t readSteps();

    // The file form of one value (for tests and tools).
    static QByteArray encodeValue(const SettingsValue& value);
    static SettingsValue decodeValue(const QByteArray& text);

private:
    struct Entry {
        QString name;
        SettingsValue value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    int load(std::vector<Section>& sections) const;
    int save(const std::vector<Section>& sections) const;

    std::filesystem::path m_path;
};

// Registry roots, numbered as the registry numbers them.
enum RegistryRoot : uint32_t {
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
};

// The file that holds a root's keys: "registry-machine.ini" (HKEY_LOCAL_MACHINE: the
// program's preferences) or "registry-user.ini" (HKEY_CURRENT_USER: the notification
// settings) in the base folder; nullopt for any other root. Throws
// std::filesystem::filesystem_error when the base folder cannot be made.
std::optional<SettingsFile> registryFile(uint32_t root);

// The per-user settings store (text values by application, section and key) in
// "user-settings.ini" of the base folder; the section is application "\" section.
// GetSetting gives defaultValue when the value is absent or unreadable, and when it is a
// number (saying so in the error output); SaveSetting
// returns 0 or an errno as SettingsFile::setValue. Neither throws.
QByteArray GetSetting(const QString& appName, const QString& section, const QString& key,
    const QByteArray& defaultValue);
int SaveSetting(const QString& appName, const QString& section, const QString& key, const QByteArray& value);

} // namespace platform
