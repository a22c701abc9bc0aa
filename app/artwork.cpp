#include "artwork.h"

#include "app/artworkpaint.h"

namespace artwork {

QIcon AppIcon()
{
    // One icon for the windows and the tray; each size is read from its resource when a
    // picture of that size is first drawn.
    static const QIcon icon = [] {
        QIcon pictures;
        for (int size : paint::kIconSizes)
            pictures.addFile(QStringLiteral(":/artwork/icon-%1.png").arg(size), QSize(size, size));
        return pictures;
    }();
    return icon;
}

QPixmap SplashPicture()
{
    return QPixmap(QStringLiteral(":/artwork/splash.png"));
}

} // namespace artwork
