// The icon list by file type: list sizes, icon indexes of names and of paths on disk, the
// one look-up per type, drawing in its looks, pictures and the row of icons.
#include "gui/cVBALSysImageList.h"
#include "support/openwatch.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using Key = cVBALSysImageList::Key;

namespace {

// A new QImage holds undefined pixels; filling it first makes later comparisons of whole images
// repeatable.
QImage canvas(QSize size, QColor back)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(back);
    return image;
}

// The first pixel of image that is fully opaque; (-1,-1) when none.
QPoint opaquePixel(const QImage& image)
{
    // The search runs row by row from the top left, so equal images give the same point.
    // Half-transparent edge pixels are passed over because their drawn colour would mix with the
    // background.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return { x, y };
    // The caller tests x() >= 0 before it uses the point.
    return { -1, -1 };
}

// Blending rounds to whole numbers, so each channel may differ by up to 2: 127 and 129 match, 127
// and 130 do not. Alpha is not compared.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
        && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

} // namespace

// The number of entries in SystemImageList::count() is static and not tied to one
// cVBALSysImageList, so the tests compare it with a value taken at their own start rather than
// with a fixed number.
class tstSysImageList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The folder's path as bytes in the file system's encoding, the form in which the tests build
    // their keys.
    QByteArray m_root;

    QByteArray path(const char* name) const { return m_root + '/' + name; }

private slots:
    // Puts one text file and one folder on disk for the look-ups. The path missing.txt, used
    // further down, is left uncreated on purpose.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = QFile::encodeName(m_dir.path());
        testsupport::writeFile(path("notes.txt").toStdString(), "some text\n");
        QVERIFY(QDir(m_dir.path()).mkdir("Folder"));
    }
    void init() { testsupport::ResetGlobals(); }

    // The rows sit on both sides of the limit: widths up to 31 take the 16 pixel list and widths
    // from 32 the 32 pixel list. A width of 48 still gets 32, since the list is not scaled up to
    // the width asked for.
    void createTakesTheListOfTheSize_data()
    {
        QTest::addColumn<int>("sizeX");
        QTest::addColumn<int>("listSize");
        QTest::newRow("16: small") << 16 << 16;
        QTest::newRow("31: still small") << 31 << 16;
        QTest::newRow("32: large") << 32 << 32;
        QTest::newRow("48: large") << 48 << 32;
    }
    void createTakesTheListOfTheSize()
    {
        QFETCH(int, sizeX);
        QFETCH(int, listSize);
        cVBALSysImageList list;
        // A new object has sizes of 16 by 16 but holds no list until Create() is called.
        QCOMPARE(list.IconSizeX(), 16);
        QCOMPARE(list.IconSizeY(), 16);
        QVERIFY(!list.hIml());
        list.setIconSizeX(sizeX);
        QVERIFY(list.Create());
        QVERIFY(list.hIml());
        QCOMPARE(list.hIml()->iconSize(), QSize(listSize, listSize));
    }

    // Setting a size only stores it. Here Clear() is what fetches the list for the new width,
    // while Destroy() leaves the object without any.
    void aSizeChangeWaitsForTheNextCreate()
    {
        cVBALSysImageList list;
        QVERIFY(list.Create());
        // Kept to tell whether the object still holds the same list after the size change.
        const SystemImageList* small = list.hIml();
        list.setIconSizeX(32);
        QCOMPARE(list.hIml(), small);
        list.Clear();
        QCOMPARE(list.hIml()->iconSize(), QSize(32, 32));
        QVERIFY(list.hIml() != small);
        list.Destroy();
        QVERIFY(!list.hIml());
        QVERIFY(!small->icon(0).isNull()); // the list itself stays
    }

    // A key holding a number is taken as the index itself and a key holding bytes as a name. The
    // second argument says whether the disk is consulted, and that decides how missing files and
    // folders come out.
    void itemIndex()
    {
        cVBALSysImageList list;
        // Compared again after the numeric keys, to show that they added no entry.
        const int32_t before = SystemImageList::count();
        QCOMPARE(list.ItemIndex(Key(int32_t(5)), false), 5); // an index is no look-up
        QCOMPARE(list.ItemIndex(Key(int32_t(-3)), true), -3);
        QCOMPARE(SystemImageList::count(), before);

        const int32_t text = list.ItemIndex(Key(QByteArray("elsewhere/other.txt")), false);
        // Index 0 is what an unknown type gets, so a known one must be above it.
        QVERIFY(text > 0);
        // Neither the folder part nor the case of the extension matters to the type.
        QCOMPARE(list.ItemIndex(Key(QByteArray("LOUD.TXT")), false), text);
        QCOMPARE(list.ItemIndex(Key(path("notes.txt")), true), text);
        QVERIFY(list.ItemIndex(Key(QByteArray("photo.png")), false) != text);

        // A missing file: its name's type without the disk, nothing with it.
        QCOMPARE(list.ItemIndex(Key(path("missing.txt")), false), text);
        QCOMPARE(list.ItemIndex(Key(path("missing.txt")), true), 0);

        // A folder is a folder on disk only; a name without a known type is a plain file.
        const int32_t folder = list.ItemIndex(Key(path("Folder")), true);
        // Above 0 means that the folder was recognised and did not fall back to the plain file.
        QVERIFY(folder > 0 && folder != text);
        // The root directory is expected to have another index than an ordinary folder.
        QVERIFY(list.ItemIndex(Key(QByteArray("/")), true) != folder);
        QCOMPARE(list.ItemIndex(Key(path("Folder")), false), 0);
        QCOMPARE(list.ItemIndex(Key(QByteArray("data.qqqzz")), false), 0);

        // The icons differ where the types' pictures do.
        QVERIFY(list.Create());
        // ItemIndex worked on the object without a list, but pictures are taken from the list, so
        // Create() has to come first.
        QVERIFY(list.ItemPicture(Key(folder)).toImage() != list.ItemPicture(Key(text)).toImage());
    }

    // Ten thousand names of one type must share one index and raise the entry count by one, so a
    // long folder listing does not fill the list.
    void oneLookUpPerType()
    {
        cVBALSysImageList list;
        const int32_t before = SystemImageList::count();
        const int32_t first = list.ItemIndex(Key(QByteArray("sheet-0.ods")), false);
        for (int i = 1; i < 10000; ++i)
            QCOMPARE(list.ItemIndex(Key("sheet-" + QByteArray::number(i) + ".ods"), false), first);
        // The difference of one assumes that .ods has no entry yet when the test starts.
        QCOMPARE(SystemImageList::count(), before + 1);

        // The same on disk: files of one type found by their name add one entry.
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        for (int i = 0; i < 20; ++i)
            testsupport::writeFile((root + "/page" + QByteArray::number(i) + ".xml").toStdString(),
                "<?xml version=\"1.0\"?>\n<a/>\n");
        const int32_t xml = list.ItemIndex(Key(root + "/page0.xml"), true);
        for (int i = 1; i < 20; ++i)
            QCOMPARE(list.ItemIndex(Key(root + "/page" + QByteArray::number(i) + ".xml"), true), xml);
        // One entry for .ods and one for .xml; the twenty files on disk together added just that
        // second one.
        QCOMPARE(SystemImageList::count(), before + 2);
    }

    // A file's icon on disk is its name's type, whatever it holds or is: no byte of it is read,
    // so that a file on a share or a FUSE disk that does not answer cannot hold the window.
    void fileOnDiskByItsName_data()
    {
        QTest::addColumn<QByteArray>("name");
        // An empty content makes the test create a pipe in place of a file.
        QTest::addColumn<QByteArray>("content"); // "" for a pipe
        QTest::addColumn<QByteArray>("sameAs");  // a name of the type expected
        QTest::newRow("a pipe named as text") << QByteArray("notes.txt") << QByteArray() << QByteArray("other.txt");
        QTest::newRow("XML without an extension")
            << QByteArray("page") << QByteArray("<?xml version=\"1.0\"?>\n<a/>\n") << QByteArray("data.qqqzz");
        QTest::newRow("XML named as a picture")
            << QByteArray("page.png") << QByteArray("<?xml version=\"1.0\"?>\n<a/>\n") << QByteArray("photo.png");
    }
    void fileOnDiskByItsName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, sameAs);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray file = folder + '/' + name;
        // Opening a pipe for reading blocks until someone opens it for writing, so a look-up that
        // opened this one would hang here.
        if (content.isEmpty())
            QCOMPARE(::mkfifo(file.constData(), 0644), 0);
        else
            testsupport::writeFile(file.toStdString(), content);
        // The watch starts after the file has been made, so the opening done by writeFile is not
        // recorded.
        FolderOpens opens(folder);
        QVERIFY(opens.watching());
        cVBALSysImageList list;
        // The left side goes through the disk and the right side by name alone; the names in
        // sameAs need not exist.
        QCOMPARE(list.ItemIndex(Key(file), true), list.ItemIndex(Key(sameAs), false));
        QCOMPARE(opens.taken(), QByteArrayList());
    }

    // The last row fixes the order of the two looks: an icon both cut and selected is blended with
    // the colour passed in, not with the highlight.
    void drawLooks_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QColor>("blend"); // invalid: drawn as it is
        const QColor red(255, 0, 0);
        QTest::newRow("normal") << false << false << QColor();
        QTest::newRow("selected") << true << false << QApplication::palette().color(QPalette::Highlight);
        QTest::newRow("cut, not selected") << false << true << red;
        QTest::newRow("cut and selected") << true << true << red;
    }
    void drawLooks()
    {
        // Red is passed to DrawImage in every row, also where it must have no effect, so a look
        // that used it wrongly would be noticed.
        QFETCH(bool, selected);
        QFETCH(bool, cut);
        QFETCH(QColor, blend);
        cVBALSysImageList list;
        QVERIFY(list.Create());
        const Key key(QByteArray("a.txt"));
        // Converted to non-premultiplied pixels, so that the channels read below are plain colour
        // values.
        const QImage icon = list.ItemPicture(key).toImage().convertToFormat(QImage::Format_ARGB32);
        // With a fully opaque pixel the expected colour can be worked out from the icon alone,
        // without the white canvas.
        const QPoint opaque = opaquePixel(icon);
        QVERIFY(opaque.x() >= 0);

        QImage image = canvas(QSize(40, 30), Qt::white);
        QPainter painter(&image);
        list.DrawImage(key, painter, 10, 5, selected, cut, false, QColor(255, 0, 0));
        painter.end();
        // The icon is drawn at (10,5), so its pixel (3,4) is found at (13,9) of the canvas.
        const QRgb drawn = image.pixel(opaque + QPoint(10, 5));
        const QRgb plain = icon.pixel(opaque);
        if (!blend.isValid()) {
            QVERIFY(near(drawn, plain));
        } else {
            // The mean of icon and blend colour in each channel: a red of 100 with a blend of 255
            // gives 177, a green of 100 with 0 gives 50.
            const QRgb half = qRgb((qRed(plain) + blend.red()) / 2, (qGreen(plain) + blend.green()) / 2,
                (qBlue(plain) + blend.blue()) / 2);
            QVERIFY2(near(drawn, half), qPrintable(QString::number(drawn, 16) + " vs " + QString::number(half, 16)));
        }
        QCOMPARE(image.pixel(0, 0), QColor(Qt::white).rgb()); // outside the icon
    }

    // An invalid colour for a cut icon must give the same pixels as passing the palette's Base
    // colour outright.
    void cutWithoutAColourBlendsWithTheWindowBackground()
    {
        cVBALSysImageList list;
        QVERIFY(list.Create());
        const Key key(QByteArray("a.txt"));
        QImage withWindow = canvas(QSize(16, 16), Qt::white);
        QImage withNone = withWindow;
        QPainter first(&withWindow);
        list.DrawImage(key, first, 0, 0, false, true, false, QApplication::palette().color(QPalette::Base));
        first.end();
        QPainter second(&withNone);
        list.DrawImage(key, second, 0, 0, false, true, false, QColor());
        second.end();
        QCOMPARE(withNone, withWindow);
    }

    // The disabled look ignores the list passed as last argument. The 32 pixel list is handed
    // over, yet the result must match the object's own icon at its own sizes.
    void disabledLookComesFromTheOwnList()
    {
        cVBALSysImageList list;
        QVERIFY(list.Create());
        // Set after Create(), so the list stays at 16 by 16 while the disabled icon has to follow
        // the object's 16 by 12.
        list.setIconSizeY(12);
        const Key key(QByteArray("a.txt"));
        QImage image = canvas(QSize(16, 16), Qt::transparent);
        QPainter painter(&image);
        cVBALSysImageList large;
        large.setIconSizeX(32);
        QVERIFY(large.Create());
        list.DrawImage(key, painter, 0, 0, false, false, true, QColor(), large.hIml());
        painter.end();
        QImage expected = canvas(QSize(16, 16), Qt::transparent);
        QPainter reference(&expected);
        reference.drawPixmap(0, 0, list.ItemCopyOfIcon(key).pixmap(QSize(16, 12), 1.0, QIcon::Disabled));
        reference.end();
        QCOMPARE(image, expected);
        // Guards the comparison above, which two empty images would pass as well.
        QVERIFY(image != canvas(QSize(16, 16), Qt::transparent));
    }

    // The disabled look takes another way than the normal one, so the missing list is tried with
    // both.
    void drawsNothingWithoutAnIcon_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("created");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("index past the list") << 100000 << true << false;
        QTest::newRow("negative index") << -1 << true << false;
        QTest::newRow("no list") << 0 << false << false;
        QTest::newRow("no list, disabled") << 0 << false << true;
    }
    void drawsNothingWithoutAnIcon()
    {
        QFETCH(int, index);
        QFETCH(bool, created);
        QFETCH(bool, disabled);
        cVBALSysImageList list;
        if (created)
            QVERIFY(list.Create());
        QImage image = canvas(QSize(40, 40), Qt::white);
        const QImage untouched = image;
        QPainter painter(&image);
        // Selected is true so that a highlight painted without an icon beneath it would change the
        // canvas.
        list.DrawImage(Key(int32_t(index)), painter, 4, 4, true, false, disabled, QColor());
        painter.end();
        QCOMPARE(image, untouched);
        QVERIFY(list.ItemPicture(Key(int32_t(index))).isNull());
        QVERIFY(list.ItemCopyOfIcon(Key(int32_t(index))).isNull());
    }

    // A list passed as the last argument takes the place of the object's own, so drawing works on
    // an object that was never created.
    void drawsFromAnotherList()
    {
        cVBALSysImageList none; // holds no list of its own
        cVBALSysImageList large;
        large.setIconSizeX(32);
        QVERIFY(large.Create());
        QImage image = canvas(QSize(40, 40), Qt::transparent);
        QPainter painter(&image);
        none.DrawImage(Key(QByteArray("a.txt")), painter, 0, 0, false, false, false, QColor(), large.hIml());
        painter.end();
        QCOMPARE(image.copy(0, 0, 32, 32), large.ItemPicture(Key(QByteArray("a.txt"))).toImage());
    }

    void pictureStrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32") << 32;
    }
    // The strip has one cell per key, in the order of the keys. A key without an icon keeps its
    // cell in the background colour, so the cells after it do not move: at size 16 they start at
    // 0, 16 and 32.
    void pictureStrip()
    {
        QFETCH(int, size);
        cVBALSysImageList list;
        list.setIconSizeX(size);
        list.setIconSizeY(size);
        QVERIFY(list.Create());
        const QColor back(0, 128, 0);
        const std::vector<Key> keys { Key(path("Folder")), Key(int32_t(100000)), Key(path("missing.txt")) };
        // Both sides of the comparisons are brought to one format, because images of different
        // formats never compare equal.
        const QImage strip = list.ImagePictureStrip(keys, back, true).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(strip.size(), QSize(3 * size, size));

        // The expected cell is painted over the same background, since an icon has transparent
        // parts through which it shows.
        QImage folder = canvas(QSize(size, size), back);
        QPainter painter(&folder);
        painter.drawPixmap(0, 0, list.ItemPicture(Key(list.ItemIndex(Key(path("Folder")), true))));
        painter.end();
        QCOMPARE(strip.copy(0, 0, size, size), folder.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(strip.copy(size, 0, size, size),
            canvas(QSize(size, size), back).convertToFormat(QImage::Format_ARGB32));
        // missing on disk: index 0, the plain file
        QImage plain = canvas(QSize(size, size), back);
        painter.begin(&plain);
        painter.drawPixmap(0, 0, list.ItemPicture(Key(int32_t(0))));
        painter.end();
        QCOMPARE(strip.copy(2 * size, 0, size, size), plain.convertToFormat(QImage::Format_ARGB32));
        // Shows that the plain file's icon really draws something; otherwise the comparison above
        // would also accept an empty cell.
        QVERIFY(plain != canvas(QSize(size, size), back));
    }

    // Without a list or without keys the result is a null picture, not an empty strip.
    void pictureStripNeedsAListAndKeys()
    {
        cVBALSysImageList list;
        QVERIFY(list.ImagePictureStrip({ Key(int32_t(0)) }, QColor(Qt::red), false).isNull());
        QVERIFY(list.Create());
        QVERIFY(list.ImagePictureStrip({}, QColor(Qt::red), false).isNull());
        QVERIFY(!list.ImagePictureStrip({ Key(int32_t(0)) }, QColor(Qt::red), false).isNull());
    }

    // ItemPicture follows the list's size, so it is 32 by 32 despite the height of 24.
    // IconToPicture follows the object's sizes instead and fits the icon within 32 by 24.
    void pictures()
    {
        cVBALSysImageList list;
        list.setIconSizeX(32);
        list.setIconSizeY(24);
        QVERIFY(list.Create());
        QCOMPARE(list.ItemPicture(Key(QByteArray("a.txt"))).size(), QSize(32, 32)); // the list's size
        const QIcon icon = list.ItemCopyOfIcon(Key(QByteArray("a.txt")));
        QVERIFY(!icon.isNull());
        const QSize picture = list.IconToPicture(icon).size(); // within the object's sizes
        // The height is the tighter limit here; the width depends on the icon's proportions, 24
        // for a square one.
        QVERIFY(picture.height() == 24 && picture.width() > 0 && picture.width() <= 32);
        QVERIFY(list.IconToPicture(QIcon()).isNull());
        QVERIFY(cVBALSysImageList::BitmapToPicture(QImage()).isNull());
        QCOMPARE(cVBALSysImageList::BitmapToPicture(canvas(QSize(5, 3), Qt::red)).size(), QSize(5, 3));
    }

    void translateColor_data()
    {
        QTest::addColumn<int>("role"); // -1: a direct colour
        QTest::addColumn<QColor>("direct");
        QTest::addColumn<QColor>("expected");
        const QPalette palette = QApplication::palette();
        QTest::newRow("window background") << int(QPalette::Base) << QColor() << palette.color(QPalette::Base);
        QTest::newRow("highlight") << int(QPalette::Highlight) << QColor() << palette.color(QPalette::Highlight);
        // NoRole is not negative, so this row goes through the role constructor and must come back
        // as no colour.
        QTest::newRow("no role") << int(QPalette::NoRole) << QColor() << QColor();
        QTest::newRow("direct") << -1 << QColor(1, 2, 3) << QColor(1, 2, 3);
        QTest::newRow("direct, no colour") << -1 << QColor() << QColor();
    }
    void translateColor()
    {
        QFETCH(int, role);
        QFETCH(QColor, direct);
        QFETCH(QColor, expected);
        // The constructor chosen here decides whether the value is looked up in the palette or
        // returned as it is.
        const cVBALSysImageList::Colour colour = role < 0 ? cVBALSysImageList::Colour(direct)
                                                          : cVBALSysImageList::Colour(QPalette::ColorRole(role));
        QCOMPARE(cVBALSysImageList::TranslateColor(colour), expected);
    }

    void colourDepth() { QVERIFY(cVBALSysImageList::SystemColourDepth() > 0); }
};

QTEST_MAIN(tstSysImageList)
#include "tstSysImageList.moc"
