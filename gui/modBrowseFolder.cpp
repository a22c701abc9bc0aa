#include "modBrowseFolder.h"

#include "core/modErrHandler.h"
#include "platform/msgbox.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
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

// The widget picker for a folder that does not exist now: it opens in the folder's nearest
// existing parent with the rest of its path in the name box, and Choose takes that folder as
// it is (the plain picker disables Choose for an absent folder and refuses it).
class AbsentFolderPicker : public QFileDialog
{
public:
    AbsentFolderPicker(QWidget* owner, const QString& title, const QString& absent)
        : QFileDialog(owner, title), m_absent(absent)
    {
        setOptions(DontUseNativeDialog | ShowDirsOnly);
        setFileMode(Directory);
        QString parent = QFileInfo(absent).path();
        while (!QFileInfo(parent).isDir())
            parent = QFileInfo(parent).path();
        setDirectory(parent);
        selectFile(QDir(parent).relativeFilePath(absent));
        m_choose = findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        m_choose->installEventFilter(this);
        m_choose->setEnabled(true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_choose && event->type() == QEvent::EnabledChange && !m_choose->isEnabled() && absentChosen())
            m_choose->setEnabled(true);
        return QFileDialog::eventFilter(watched, event);
    }
    void accept() override
    {
        if (absentChosen())
            QDialog::accept();
        else
            QFileDialog::accept();
    }

private:
    bool absentChosen() const
    {
        const QStringList chosen = selectedFiles();
        return chosen.size() == 1 && QDir::cleanPath(chosen.first()) == m_absent && !QFileInfo::exists(m_absent);
    }

    const QString m_absent;
    QPushButton* m_choose = nullptr;
};

// The folder chosen in a picker that starts at start (a full path), or "" on cancel.
QString pickFrom(QWidget* owner, const QString& title, const QString& start)
{
    if (QFileInfo(start).isDir())
        return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    AbsentFolderPicker picker(owner, title, start);
    return picker.exec() == QDialog::Accepted ? QDir::cleanPath(picker.selectedFiles().value(0)) : QString();
}

} // namespace

int32_t BrowseForFolder(int32_t lngCSIDL, int32_t lngBiFlags, QByteArray& strFolder, QWidget* hwnd,
    const QString& pszTitle, const QByteArray& start)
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
            const QString chosen = start.startsWith('/')
                ? pickFrom(hwnd, pszTitle, QDir::cleanPath(QFile::decodeName(start)))
                : QFileDialog::getExistingDirectory(hwnd, pszTitle, root, QFileDialog::ShowDirsOnly);
            if (!chosen.isEmpty())
                strFolder = QFile::encodeName(chosen);
        });
    return result;
}

} // namespace modBrowseFolder
