#include "platform/msgbox.h"
#include "support/testsupport.h"
#include "ui/Xp_ProgressBar.h"

#include <QtTest>

// The custom progress bar: the range checks, the growing bar of the 204-pixel example,
// restarts, looks, the moving block and the property bag, probed on its rendering.
class tstProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void refusals_data();
    void refusals();
    void minEqualsMax();
    void rangeFromPropertyBag();
    void workedExample();
    void repeatedValue_data();
    void repeatedValue();
    void lowerValueRestarts();
    void lookChangesLaterSegments();
    void looksKeepTheirColour_data();
    void looksKeepTheirColour();
    void movingBlock();
    void resizeEmptiesFrame();
    void propertyBagRoundTrip();
};

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// Whether the segment column at x shows a segment (row 5 of the bar, where the pictures'
// rows are never white).
bool painted(const QImage& img, int x)
{
    return img.pixel(x, 3 + 5) != kWhite;
}

QImage shown(Xp_ProgressBar& bar)
{
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

void tstProgressBar::refusals_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("value above max") << "Value" << 101 << "Please enter a value smaller than 100";
    QTest::newRow("value below min") << "Value" << 9 << "Please enter a value larger than 10";
    QTest::newRow("min above max") << "Min" << 101 << "Please enter a value less than 100";
    QTest::newRow("negative min") << "Min" << -1 << "Please enter a value greater than or equal to zero";
    QTest::newRow("max below min") << "Max" << 9 << "Please enter a value greater than 10";
}

void tstProgressBar::refusals()
{
    QFETCH(QString, property);
    QFETCH(int, value);
    QFETCH(QString, message);
    Xp_ProgressBar bar;
    bar.setMin(10);
    bar.setValue(10);
    platform::ScriptedMsgBox box;
    QSignalSpy changed(&bar, &Xp_ProgressBar::PropertyChanged);
    const QVariantMap before = bar.WriteProperties();
    QVERIFY(bar.setProperty(property.toLatin1(), value));
    QCOMPARE(bar.WriteProperties(), before);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, message);
    QCOMPARE(box.shown()[0].title, QStringLiteral("Error"));
    QCOMPARE(box.shown()[0].style, int(platform::vbCritical));
}

void tstProgressBar::minEqualsMax()
{
    platform::ScriptedMsgBox box;
    Xp_ProgressBar bar;
    bar.resize(204, 16);
    bar.show();
    bar.setMax(50);
    bar.setMin(50);
    QCOMPARE(bar.Min(), 50);
    QCOMPARE(bar.Max(), 50);
    bar.setValue(50); // the range is 0: nothing to divide, an empty bar
    QCOMPARE(box.shown().size(), size_t(0));
    const QImage img = shown(bar);
    for (int x = 4; x < 200; x += 10)
        QVERIFY(!painted(img, x));
}

void tstProgressBar::rangeFromPropertyBag()
{
    Xp_ProgressBar bar;
    bar.ReadProperties({ { "Min", 10 }, { "Max", 20 }, { "Value", 99 } });
    QCOMPARE(bar.Value(), 20);
    bar.ReadProperties({ { "Min", 10 }, { "Max", 20 }, { "Value", -5 } });
    QCOMPARE(bar.Value(), 10);
    // Min above Max, as only a property bag can give: resizing and drawing stay sound.
    bar.ReadProperties({ { "Min", 30 }, { "Max", 20 }, { "Value", 25 } });
    bar.resize(100, 16);
    bar.show();
    const QImage img = shown(bar);
    QVERIFY(!painted(img, 4));
}

// 204 pixels, 0 to 100: each Value paints one unit (2.04 pixels) further; a segment shows
// once the extent passes its left edge (4, 14, ... 184), and the last one, 7 pixels wide,
// ends 3 pixels before the right edge.
void tstProgressBar::workedExample()
{
    Xp_ProgressBar bar;
    bar.resize(204, 16);
    bar.show();
    for (int v = 1; v <= 100; ++v) {
        bar.setValue(v);
        const QImage img = shown(bar);
        const double extent = v * 2.04;
        for (int k = 0; k <= 19; ++k) {
            const int left = 4 + 10 * k;
            QVERIFY2(painted(img, left) == (left < extent),
                qPrintable(QStringLiteral("value %1, segment %2").arg(v).arg(k)));
            if (k < 19) { // a full segment: 8 pixels, then a gap of 2
                QCOMPARE(painted(img, left + 7), painted(img, left));
                QVERIFY(!painted(img, left + 8));
            }
        }
    }
    const QImage full = shown(bar);
    QVERIFY(painted(full, 200));
    QVERIFY(!painted(full, 201));
    QCOMPARE(full.pixel(203, 8), full.pixel(203, 2)); // the frame's right edge untouched
}

void tstProgressBar::repeatedValue_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("grows");
    QTest::newRow("max 100: no growth") << 100 << false;
    QTest::newRow("max 200: one unit each time") << 200 << true;
}

void tstProgressBar::repeatedValue()
{
    QFETCH(int, max);
    QFETCH(bool, grows);
    Xp_ProgressBar bar;
    bar.resize(204, 16);
    bar.show();
    bar.setMax(max);
    const int v = max == 100 ? 31 : 62; // the extent (63.24) ends just before the segment at 64
    for (int i = 1; i <= v; ++i)
        bar.setValue(i);
    QVERIFY(!painted(shown(bar), 64));
    for (int i = 0; i < 4; ++i)
        bar.setValue(v);
    QCOMPARE(painted(shown(bar), 64), grows);
}

void tstProgressBar::lowerValueRestarts()
{
    Xp_ProgressBar bar;
    bar.resize(204, 16);
    bar.show();
    for (int v = 1; v <= 50; ++v)
        bar.setValue(v);
    QVERIFY(painted(shown(bar), 94));
    bar.setValue(20); // extent 40.8: segments at 4, 14, 24 and 34
    const QImage img = shown(bar);
    QVERIFY(painted(img, 34));
    QVERIFY(!painted(img, 44));
    QVERIFY(!painted(img, 94));
    bar.setValue(0); // at Min: empty
    QVERIFY(!painted(shown(bar), 4));
}

void tstProgressBar::lookChangesLaterSegments()
{
    Xp_ProgressBar bar;
    bar.resize(204, 16);
    bar.show();
    for (int v = 1; v <= 10; ++v)
        bar.setValue(v);
    bar.setProgressLook(1);
    for (int v = 11; v <= 20; ++v)
        bar.setValue(v);
    const QImage img = shown(bar);
    QCOMPARE(img.pixel(4, 8), Xp_ProgressBar::LookPicture(0, 2).pixel(0, 5));  // green, painted before
    QCOMPARE(img.pixel(34, 8), Xp_ProgressBar::LookPicture(1, 2).pixel(0, 5)); // blue, painted after
    const QColor blue = QColor::fromRgb(img.pixel(34, 8));
    QVERIFY(blue.blue() > blue.red() && blue.blue() > blue.green());
    bar.setProgressLook(9); // outside 0 to 7: the pictures stay
    for (int v = 21; v <= 30; ++v)
        bar.setValue(v);
    QCOMPARE(shown(bar).pixel(54, 8), Xp_ProgressBar::LookPicture(1, 2).pixel(0, 5));
}

void tstProgressBar::looksKeepTheirColour_data()
{
    QTest::addColumn<int>("look");
    QTest::addColumn<QColor>("colour"); // the average of the full segment
    const QRgb colours[8] = { 0x56DB58, 0x1889FA, 0x245E77, 0xDDB64B, 0x94C089, 0x929292, 0xFFDB59, 0xE79765 };
    for (int look = 0; look < 8; ++look)
        QTest::newRow(qPrintable(QColor(colours[look]).name())) << look << QColor(colours[look]);
}

// Every row of a look's full segment is a lighter or darker shade of the look's own colour:
// the grey stays grey, the steel blue stays blue.
void tstProgressBar::looksKeepTheirColour()
{
    QFETCH(int, look);
    QFETCH(QColor, colour);
    const QImage segment = Xp_ProgressBar::LookPicture(look, 2);
    for (int y = 0; y < segment.height(); ++y) {
        const QColor row = QColor(segment.pixel(0, y)).toHsl();
        if (colour.hslSaturation() < 8) {
            QVERIFY2(row.hslSaturation() < 8, qPrintable(QString("row %1: %2").arg(y).arg(row.name())));
            continue;
        }
        const int hueApart = std::abs(row.hslHue() - colour.hslHue());
        QVERIFY2(std::min(hueApart, 360 - hueApart) <= 8, qPrintable(QString("row %1: %2").arg(y).arg(row.name())));
    }
}

void tstProgressBar::movingBlock()
{
    Xp_ProgressBar bar;
    bar.resize(204, 16);
    bar.show();
    bar.setStyle(1);
    bar.setValue(1);
    QImage img = shown(bar);
    // Pale tail at 4, shading middle at 9, full head at 14, each 4 pixels wide.
    QCOMPARE(img.pixel(4, 8), Xp_ProgressBar::LookPicture(0, 0).pixel(0, 5));
    QCOMPARE(img.pixel(14, 8), Xp_ProgressBar::LookPicture(0, 2).pixel(0, 5));
    QVERIFY(!painted(img, 18));
    bar.setValue(2); // 5 pixels on: the old tail is cleared
    img = shown(bar);
    QCOMPARE(img.pixel(4, 8), kWhite);
    QCOMPARE(img.pixel(19, 8), Xp_ProgressBar::LookPicture(0, 2).pixel(0, 5));
    bar.setValue(100); // Max: an empty frame
    img = shown(bar);
    for (int x = 4; x < 200; ++x)
        QVERIFY(!painted(img, x));
}

void tstProgressBar::resizeEmptiesFrame()
{
    Xp_ProgressBar bar;
    bar.resize(204, 16);
    bar.show();
    for (int v = 1; v <= 30; ++v)
        bar.setValue(v);
    QVERIFY(painted(shown(bar), 4));
    bar.resize(150, 16);
    const QImage img = shown(bar);
    QVERIFY(!painted(img, 4));
    QCOMPARE(QColor(img.pixel(1, 8)), QColor(0xBD, 0xBE, 0xBD)); // the frame's inner bevel
    QCOMPARE(QColor(img.pixel(0, 8)), QColor(0x6B, 0x69, 0x6B)); // its border
}

void tstProgressBar::propertyBagRoundTrip()
{
    Xp_ProgressBar a;
    a.setMax(500);
    a.setMin(5);
    a.setValue(77);
    a.setStyle(1);
    a.setProgressLook(3);
    const QVariantMap bag = a.WriteProperties();
    QCOMPARE(bag.keys(), QStringList({ "Max", "Min", "ProgressLook", "Style", "Value" }));
    Xp_ProgressBar b;
    b.ReadProperties(bag);
    QCOMPARE(b.WriteProperties(), bag);
    Xp_ProgressBar c;
    c.ReadProperties({}); // every key missing: the defaults
    QCOMPARE(c.WriteProperties(),
        QVariantMap({ { "Min", 0 }, { "Max", 100 }, { "Value", 0 }, { "Style", 0 }, { "ProgressLook", 0 } }));
}

QTEST_MAIN(tstProgressBar)
#include "tstProgressBar.moc"
