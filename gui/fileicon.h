#pragma once

#include "core/CFileInfo.h"

#include <QIcon>

// The hIcon property of CFileInfo, which lives here because icons need the widget
// layer: the desktop icon theme's icon of info's entry as it stood at its last refresh
// (FullPathName), looked up once per kind of entry (folder, or file by name ending and
// whether it is executable). A null icon when the entry does not exist or no QApplication
// exists.
QIcon hIcon(const CFileInfo& info);
