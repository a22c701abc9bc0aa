/*
 * Holds gui::standardIcon against the icon that the current style returns for the same standard
 * picture. One test function runs over the data rows and compares the reported sizes, the pixmaps
 * at two scales and the result of painting. Both icons are made afresh for each row.
 */
#include "gui/standardicon.h"

#include <QApplication>
#include <QPainter>
#include <QtTest>

// The icon that reads the style's pictures on first use shows exactly what the style's own
// icon shows, at every size, state and scale.
class tstStandardIcon : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheStyle_data()
    {
        // The enum values travel as int, a type the test columns already know, and are cast back
        // in the test.
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        QTest::newRow("new folder 16") << int(QStyle::SP_FileDialogNewFolder) << 16 << int(QIcon::Normal);
        QTest::newRow("save 24") << int(QStyle::SP_DialogSaveButton) << 24 << int(QIcon::Normal);
        QTest::newRow("trash 24 disabled") << int(QStyle::SP_TrashIcon) << 24 << int(QIcon::Disabled);
        QTest::newRow("folder 48") << int(QStyle::SP_DirIcon) << 48 << int(QIcon::Active);
    }
    void sameAsTheStyle()
    {
        QFETCH(int, which);
        QFETCH(int, size);
        QFETCH(int, mode);
        const auto sp = QStyle::StandardPixmap(which);
        const QIcon lazy = gui::standardIcon(sp);
        const QIcon style = QApplication::style()->standardIcon(sp);
        QVERIFY(!lazy.isNull());
        QCOMPARE(lazy.availableSizes(QIcon::Mode(mode)), style.availableSizes(QIcon::Mode(mode)));
        QCOMPARE(lazy.actualSize(QSize(size, size), QIcon::Mode(mode)),
            style.actualSize(QSize(size, size), QIcon::Mode(mode)));
        // At scale 2.0 a request for 24 logical pixels may return up to 48 device pixels, which
        // can come from another source picture than at 1.0.
        for (qreal scale : { 1.0, 2.0 }) {
            const QPixmap mine = lazy.pixmap(QSize(size, size), scale, QIcon::Mode(mode));
            const QPixmap theirs = style.pixmap(QSize(size, size), scale, QIcon::Mode(mode));
            QCOMPARE(mine.devicePixelRatio(), theirs.devicePixelRatio());
            QCOMPARE(mine.toImage(), theirs.toImage());
        }
        QImage painted(size, size, QImage::Format_ARGB32_Premultiplied);
        // The copy shares its pixels until the fills below detach it, so the two images end up
        // separate and both start transparent.
        QImage expected = painted;
        painted.fill(Qt::transparent);
        expected.fill(Qt::transparent);
        {
            // Both painters end with this block, before the images they paint on are compared.
            QPainter p(&painted);
            lazy.paint(&p, painted.rect(), Qt::AlignCenter, QIcon::Mode(mode));
            QPainter q(&expected);
            style.paint(&q, expected.rect(), Qt::AlignCenter, QIcon::Mode(mode));
        }
        QCOMPARE(painted, expected);
    }
};

QTEST_MAIN(tstStandardIcon)
#include "tstStandardIcon.moc"
