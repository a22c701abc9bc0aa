#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class QWidget;

// The folder picker (a QFileDialog for folders).
namespace modBrowseFolder {

// Special folders the picker can start from.
constexpr int32_t CSIDL_DESKTOP = 0x0000;  // the desktop folder (the home folder when there is none)
constexpr int32_t CSIDL_PERSONAL = 0x0005; // the documents folder (likewise)
constexpr int32_t CSIDL_DRIVES = 0x0011;   // the whole file system, "/"
constexpr int32_t kRootNotFound = 1208;

// Shows the picker titled pszTitle over owner, starting in the special folder lngCSIDL, or
// at start when that is a full path: in it, or while it does not exist (a disk away from its
// mount point) in its nearest existing parent with the rest of its path in the name box, and
// then start itself may be chosen as it is.
// A folder chosen replaces strFolder (its path, no NUL); a cancel leaves strFolder alone.
// Returns 0, or 1208 without showing anything when lngCSIDL names no folder known here.
// lngBiFlags is accepted and not used (the picker shows folders only). In unattended mode
// nothing is shown and 0 returned. Reports other failures through the error framework.
int32_t BrowseForFolder(int32_t lngCSIDL, int32_t lngBiFlags, QByteArray& strFolder, QWidget* hwnd,
    const QString& pszTitle, const QByteArray& start = QByteArray());

} // namespace modBrowseFolder
