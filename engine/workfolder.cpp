#include "workfolder.h"

#include "platform/basefolder.h"

#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace workfolder {

fs::path Path()
{
    return platform::baseFolder() / "tmp";
}

QString Empty()
{
    std::error_code ec;
    fs::path folder;
    try {
        folder = Path();
    } catch (const fs::filesystem_error& e) {
        return QString::fromLocal8Bit(e.what());
    }
    const fs::file_status status = fs::symlink_status(folder, ec);
    ec.clear(); // a missing folder is made below
    if (fs::is_directory(status)) {
        // remove_all removes links themselves and never descends through them.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code entryError;
            fs::remove_all(it->path(), entryError);
            if (entryError)
                return QStringLiteral("%1: %2").arg(QString::fromStdString(it->path().string()),
                    QString::fromLocal8Bit(entryError.message()));
        }
    } else if (fs::exists(status)) {
        fs::remove(folder, ec); // a link or a file in the place of the folder
    }
    if (!ec && !fs::is_directory(fs::symlink_status(folder)) && fs::create_directory(folder, ec))
        ::chmod(folder.c_str(), 0700);
    if (ec)
        return QStringLiteral("%1: %2").arg(QString::fromStdString(folder.string()),
            QString::fromLocal8Bit(ec.message()));
    if (!fs::is_empty(folder, ec) || ec)
        return QStringLiteral("%1: not empty").arg(QString::fromStdString(folder.string()));
    return QString();
}

} // namespace workfolder
