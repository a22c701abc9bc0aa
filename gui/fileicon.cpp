#include "fileicon.h"

#include "gui/cVBALSysImageList.h"
#include "gui/standardicon.h"

QIcon hIcon(const CFileInfo& info)
{
    if (!info.fileExists())
        return QIcon();
    // The program keeps one icon per type, in the system image list.
    cVBALSysImageList list;
    if (!list.Create())
        return QIcon();
    // The entry as its refresh found it: no second look-up.
    const platform::PathKind found = info.Attributes() & CFileInfo::kDirectory ? platform::PathKind::Folder
                                                                               : platform::PathKind::File;
    return list.ItemCopyOfIcon(list.ItemIndex(info.FullPathName(), found));
}

QIcon NoAnswerIcon()
{
    return gui::standardIcon(QStyle::SP_MessageBoxWarning);
}

QString NoAnswerTip()
{
    return QStringLiteral("Its disk or share does not answer: it is shown by its name only");
}
