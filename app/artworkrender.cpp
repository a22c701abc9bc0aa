// artwork_render FOLDER: paints the program's pictures into FOLDER as PNG files
// (icon-SIZE.png for each of the icon's sizes, splash.png); the build runs it offscreen.
#include "app/artworkpaint.h"
#include "core/modQuillon.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: artwork_render FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    modQuillon::InitBranding();
    bool written = true;
    for (int size : artwork::paint::kIconSizes)
        written &= artwork::paint::Icon(size).save(folder.filePath(QStringLiteral("icon-%1.png").arg(size)));
    written &= artwork::paint::Splash().save(folder.filePath(QStringLiteral("splash.png")));
    if (!written)
        std::fprintf(stderr, "artwork_render: cannot write the pictures into %s\n", argv[1]);
    return written ? 0 : 1;
}
