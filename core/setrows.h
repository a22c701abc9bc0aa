#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

// The rows of the main window's set list (lstBackupSet), built from the set files of the
// data folder without any widget.
namespace setrows {

// One set file found in the data folder.
struct SetFile {
    QByteArray name;            // the file name without its ".sbd" (as bytes)
    std::filesystem::path path; // the file
};

// The regular files of folder whose names end in ".sbd" in any letter case, in name
// order without regard to case (names equal but for case in byte order). A missing or
// unreadable folder gives no files.
std::vector<SetFile> ListSetFiles(const std::filesystem::path& folder);

// The texts of one row. cells[0] is "Item type", cells[1] "Last run time", cells[2]
// "Next run time", cells[3] "Next location", cells[4] "Status", cells[5] "Creation time",
// cells[6] "Duration". invalid: the row is painted red.
struct SetRow {
    QByteArray name;
    std::array<QString, 7> cells; // cells[2] stays empty: the schedule's owner works it out
    bool invalid = false;
    std::optional<QByteArray> schedule; // the SCHEDULER section of a set that runs on a schedule
};

// The row of a set from its file's text. A text without a STATS section, or one whose
// values do not convert (a CurrentDestination, ArchiveCount, DestCount or destination
// Type that is no 16-bit number, a Scheduler value that is no truth value), gives the
// "Invalid file" row: "Unknown" as its type, "Invalid file" as its next location, red.
SetRow BuildSetRow(const QByteArray& name, const QByteArray& text);

// The "Next location" cell of a set. With RotationType 2 (every destination in every run):
// "All (", each kind of destination once in the order the destinations first show it
// ("LAN", "FTP", "Email", joined by ", "), and ")". Otherwise the kind of nextType, the
// destination used next: "Local/LAN", "FTP" or "Email", and nothing for another kind.
// types: the Type of destinations 1, 2, ... in order.
std::optional<QString> NextLocation(int rotationType, int nextType, const std::vector<int>& types);

// The row of a set file read from disk; a file that cannot be read gives the
// "Invalid file" row.
SetRow ReadSetRow(const SetFile& file);

} // namespace setrows
