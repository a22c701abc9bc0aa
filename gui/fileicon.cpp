#include "fileicon.h"

#include "gui/cVBALSysImageList.h"

QIcon hIcon(const CFileInfo& info)
{
    if (!info.fileExists())
        return QIcon();
    // The program keeps one icon per type, in the system image list.
    cVBALSysImageList list;
    if (!list.Create())
        return QIcon();
    return list.ItemCopyOfIcon(list.ItemIndex(info.FullPathName(), true));
}
