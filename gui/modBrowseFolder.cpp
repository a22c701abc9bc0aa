#include "modBrowseFolder.h"

#include "core/modErrHandler.h"
#include "platform/msgbox.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

namespace modBrowseFolder {

namespace {

// The folder of a special folder number; empty for a number not known here.
QString specialFolder(int32_t csidl)
{
    const auto existingOrHome = [](QStandardPaths::StandardLocation where) {
        const QString dir = QStandardPaths::writableLocation(where);
        return !dir.isEmpty() && QDir(dir).exists() ? dir : QDir::homePath();
    };
    switch (csidl) {
    case CSIDL_DESKTOP: return existingOrHome(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL: return existingOrHome(QStandardPaths::DocumentsLocation);
    case CSIDL_DRIVES: return QStringLiteral("/");
    default: return QString();
    }
}

} // namespace

int32_t BrowseForFolder(int32_t lngCSIDL, int32_t lngBiFlags, QByteArray& strFolder, QWidget* hwnd,
    const QString& pszTitle)
{
    int32_t result = 0;
    modErrHandler::Guard("modBrowseFolder.BrowseForFolder(lngCSIDL,lngBiFlags,strFolder,hwnd,pszTitle)",
        { lngCSIDL, lngBiFlags, strFolder, ErrArg::object(QStringLiteral("QWidget")), pszTitle }, [&] {
            const QString root = specialFolder(lngCSIDL);
            if (root.isEmpty()) {
                result = kRootNotFound;
                return;
            }
            if (platform::Unattended())
                return;
            const QString chosen = QFileDialog::getExistingDirectory(hwnd, pszTitle, root, QFileDialog::ShowDirsOnly);
            if (!chosen.isEmpty())
                strFolder = QFile::encodeName(chosen);
        });
    return result;
}

} // namespace modBrowseFolder
