#include "modFTPBackup.h"

#include "modErrHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace modFTPBackup {

QByteArray TrimNull(const QByteArray& S)
{
    QByteArray result;
    modErrHandler::Guard("modFTPBackup.TrimNull(S)", { S }, [&] {
        const qsizetype nul = S.indexOf('\0');
        result = nul < 0 ? S : S.left(nul);
    });
    return result;
}

QByteArray WinTmpDir()
{
    static std::unique_ptr<QTemporaryDir> folder; // removed with everything in it at exit
    QByteArray result;
    modErrHandler::Guard("modFTPBackup.WinTmpDir", {}, [&] {
        if (!folder || !folder->isValid() || !QDir(folder->path()).exists()) {
            folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarvex-XXXXXX"));
            if (!folder->isValid())
                Raise(errornumbers::kPathFileAccessError, QStringLiteral("modFTPBackup.WinTmpDir"), folder->errorString());
        }
        result = QFile::encodeName(folder->path()) + '/';
    });
    return result;
}

} // namespace modFTPBackup
