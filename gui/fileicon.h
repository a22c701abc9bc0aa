#pragma once

#include "core/CFileInfo.h"

#include <QIcon>
#include <QString>

// The hIcon property of CFileInfo, which lives here because icons need the widget
// layer: the icon of info's entry (FullPathName, when it existed at its last refresh) from
// the system image list, which holds one icon per type. A null icon when the entry did
// not exist or no QApplication exists.
QIcon hIcon(const CFileInfo& info);

// The picture and the tip a window shows for an entry whose disk or share did not answer its
// look-up (platform::PathKind::NoAnswer), in place of its type's.
QIcon NoAnswerIcon();
QString NoAnswerTip();
