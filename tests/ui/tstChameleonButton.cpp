/*
 * Drives the button with synthetic mouse, key, enter and leave events and checks what it paints,
 * what it signals and what it stores. Most looks are judged by single pixels of a fresh rendering,
 * compared with a fixed set of colours. The anonymous helpers build a shown button of known size,
 * fake the pointer's coming and going, and find the extent of a colour in a picture. Tests of
 * focus and access keys put the button in a window of its own, which must be active before they go
 * on.
 */
#include "support/testsupport.h"
#include "ui/chameleonButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QVBoxLayout>
#include <QtTest>

// The custom button: colour arithmetic, access keys, looks and states probed on its
// rendering, caption and picture layout, the property bag and the click rules.
class tstChameleonButton : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each row of its data.
    void init() { testsupport::ResetGlobals(); }
    void shiftAndBlend_data();
    void shiftAndBlend();
    void accessKeys_data();
    void accessKeys();
    void accessKeyClicks();
    void standardStates();
    void hoverLook();
    void hoverCustomColoursSwapsNothingStored();
    void focusRectangle();
    void regions();
    void captionCentred();
    void picturePositions_data();
    void picturePositions();
    void pictureMaskAndGreyscale();
    void propertyBagRoundTrip();
    void missingKeys();
    void clicks();
    void spaceAndCheckBehaviour();
    void arrowsMoveFocus();

private:
    // Renders the button anew at each call, so a change of state can be checked on the next line
    // without waiting for a paint event.
    static QRgb at(chameleonButton& b, int x, int y) { return b.grab().toImage().pixel(x, y); }
};

namespace {

// QImage::pixel() returns 0xAARRGGBB, so the alpha byte must be FF for these to compare equal.
constexpr QRgb kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kShadow = 0xFF808080, kFace = 0xFFC0C0C0, kLight = 0xFFDFDFDF;

// A button of fixed colours, shown.
std::unique_ptr<chameleonButton> fixedButton(int type, const QString& caption = QStringLiteral("Go"),
    QSize size = { 120, 40 })
{
    // Unless a test gives another size the button is 120 by 40, which puts its bottom right pixel
    // at 119, 39.
    auto b = std::make_unique<chameleonButton>();
    b->setColorScheme(chameleonButton::FixedColors);
    b->setButtonType(type);
    b->setCaption(caption);
    b->resize(size);
    b->show();
    return b;
}

void hover(chameleonButton& b, bool in)
{
    if (in) {
        // Sent straight to the button, so the test does not have to move the real pointer;
        // sendEvent() returns once the event is handled, and the new look can be probed at once.
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&b, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&b, &e);
    }
}

// The bounding box of the pixels of colour c.
QRect pixelsOf(const QImage& img, QRgb c)
{
    // A null rectangle united with another gives that other one, so an empty result means the
    // colour does not occur. Pixels at 3, 4 and 7, 5 give a box at 3, 4 of 5 by 2. Only exact
    // matches count; blended edge pixels of text do not.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == c)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

void tstChameleonButton::shiftAndBlend_data()
{
    QTest::addColumn<int>("color");
    QTest::addColumn<int>("amount");
    QTest::addColumn<bool>("weighted");
    QTest::addColumn<bool>("soft");
    QTest::addColumn<int>("shifted");
    // 255 + 47 would be 302: each channel is held within 0 and 255 and does not carry into the
    // next.
    QTest::newRow("white +47 stays white") << 0xFFFFFF << 47 << false << false << 0xFFFFFF;
    QTest::newRow("black -64 stays black") << 0 << -64 << false << false << 0;
    // In each channel 192 - 64 = 128, which is 0x80.
    QTest::newRow("grey -64") << 0xC0C0C0 << -64 << false << false << 0x808080;
    // Soft takes half of the amount: 192 - 32 = 160, which is 0xA0.
    QTest::newRow("soft halves") << 0xC0C0C0 << -64 << false << true << 0xA0A0A0;
    QTest::newRow("soft rounds towards zero") << 0x101010 << -33 << false << true << 0x000000;
    // Blue is the high byte here. Red and green go from 0 to 48 (0x30), and blue from 192 to 192 +
    // 192 × 48 / 192 = 240.
    QTest::newRow("weighted blue") << 0xC00000 << 48 << true << false
                                   << (0x30 + 0x30 * 256 + (0xC0 + 0xC0 * 48 / 192) * 65536);
}

void tstChameleonButton::shiftAndBlend()
{
    QFETCH(int, color);
    QFETCH(int, amount);
    QFETCH(bool, weighted);
    QFETCH(bool, soft);
    QFETCH(int, shifted);
    // Colours here are red + green × 256 + blue × 65536; the table's hex grey is symmetric.
    QCOMPARE(chameleonButton::ShiftColor(color, amount, weighted, soft), shifted);
    // The two ends of the blend: 0 leaves the colour as it is, 255 gives pure white.
    QCOMPARE(chameleonButton::BlendColors(0x123456, 0), 0x123456);
    QCOMPARE(chameleonButton::BlendColors(0x123456, 255), 0xFFFFFF);
}

void tstChameleonButton::accessKeys_data()
{
    // The key is the letter after a single ampersand, in lower case whatever the caption has, and
    // empty when there is no such letter.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("key");
    QTest::newRow("first letter") << "&Save"
                                  << "s";
    QTest::newRow("inside, upper case") << "Sa&Ve"
                                        << "v";
    // An ampersand with nothing after it names no key.
    QTest::newRow("ampersand last") << "Save&"
                                    << "";
    QTest::newRow("none") << "Save"
                          << "";
    QTest::newRow("one character") << "&"
                                   << "";
    QTest::newRow("doubled only") << "&&Save"
                                  << "";
    // The doubled ampersand is passed over and the search goes on behind it, to the single one
    // before the v.
    QTest::newRow("doubled, then single") << "&&Sa&ve"
                                          << "v";
    QTest::newRow("doubled twice") << "&&Sa&&ve"
                                   << "";
}

void tstChameleonButton::accessKeys()
{
    QFETCH(QString, caption);
    QFETCH(QString, key);
    QCOMPARE(chameleonButton::AccessKey(caption), key);
}

void tstChameleonButton::accessKeyClicks()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* b = new chameleonButton(&window);
    layout->addWidget(b);
    b->setCaption(QStringLiteral("&Backup"));
    window.show();
    window.activateWindow();
    // Shortcuts are delivered only in an active window, so without this wait the key press could
    // be lost.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy clicks(b, &chameleonButton::Click);
    // Sent to the window and not to the button, so the click can only come about through the
    // access key.
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    QCOMPARE(clicks.size(), 1);
    // No caption claims X. The spy adds up over the whole test, so the count stays at 1.
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    QCOMPARE(clicks.size(), 1);
}

void tstChameleonButton::standardStates()
{
    // The bevel is two pixels wide, so each corner is probed at its outermost pixel and at the
    // next one inwards.
    auto b = fixedButton(chameleonButton::Standard3D);
    const int W = 120, H = 40;
    // Up: highlight and light at the top left, dark shadow and shadow at the bottom right.
    QCOMPARE(at(*b, 0, 0), kWhite);
    QCOMPARE(at(*b, 1, 1), kLight);
    QCOMPARE(at(*b, W - 1, H - 1), kBlack);
    QCOMPARE(at(*b, W - 2, H - 2), kShadow);
    // At half height near the left side, clear of both the bevel and the centred caption.
    QCOMPARE(at(*b, 5, H / 2), kFace);
    // Pressed: the bevel turns round.
    QTest::mousePress(b.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(at(*b, 0, 0), kBlack);
    QCOMPARE(at(*b, W - 1, H - 1), kWhite);
    // The release restores the raised look, which the checks of the disabled state below start
    // from.
    QTest::mouseRelease(b.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(at(*b, 0, 0), kWhite);
    // Disabled: the caption in highlight one pixel down-right under the shadow.
    b->setEnabledValue(false);
    const QImage img = b->grab().toImage();
    // One pixel wider and higher than the caption's rectangle, to take in the highlight copy that
    // is drawn shifted.
    const QImage caption = img.copy(b->CaptionRect().adjusted(0, 0, 1, 1));
    QVERIFY(!pixelsOf(caption, kShadow).isEmpty());
    QVERIFY(!pixelsOf(caption, kWhite).isEmpty());
    QVERIFY(pixelsOf(caption, kBlack).isEmpty()); // no text colour
    // Disabling changes the caption but leaves the raised edge.
    QCOMPARE(img.pixel(0, 0), kWhite);
}

void tstChameleonButton::hoverLook()
{
    auto b = fixedButton(chameleonButton::HoverEdge);
    QSignalSpy over(b.get(), &chameleonButton::MouseOver);
    QSignalSpy out(b.get(), &chameleonButton::MouseOut);
    QCOMPARE(at(*b, 0, 0), kFace); // no edge while idle
    hover(*b, true);
    // A second enter event without a leave between them must not signal again.
    hover(*b, true); // once per entry
    QCOMPARE(over.size(), 1);
    QCOMPARE(at(*b, 0, 0), kWhite);
    QCOMPARE(at(*b, 119, 39), kShadow);
    hover(*b, false);
    QCOMPARE(out.size(), 1);
    QCOMPARE(at(*b, 0, 0), kFace);
}

void tstChameleonButton::hoverCustomColoursSwapsNothingStored()
{
    // The two colours differ in red and blue, so the pixel tells which of them was used. No
    // caption is set that could cover the probed point.
    chameleonButton b;
    b.setColorScheme(chameleonButton::CustomColors);
    b.setButtonType(chameleonButton::PlainFace);
    b.setBackColor(QColor(200, 0, 0));
    b.setBackOver(QColor(0, 0, 200));
    b.resize(60, 30);
    b.show();
    // Made after the setters, so that only what hovering causes is counted.
    QSignalSpy changed(&b, &chameleonButton::PropertyChanged);
    // QColor built from a pixel value ignores the alpha byte, which lets it compare equal to the
    // opaque colours.
    QCOMPARE(QColor(at(b, 30, 2)), QColor(200, 0, 0));
    hover(b, true);
    QCOMPARE(QColor(at(b, 30, 2)), QColor(0, 0, 200)); // drawn from BackOver
    QCOMPARE(b.BackColor(), QColor(200, 0, 0));        // and BackColor kept
    QCOMPARE(changed.size(), 0);                       // nothing stored, nothing announced
}

void tstChameleonButton::focusRectangle()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* b = new chameleonButton(&window);
    b->setColorScheme(chameleonButton::FixedColors);
    b->setButtonType(chameleonButton::ThickBevel);
    b->setFixedSize(100, 30);
    layout->addWidget(b);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The button may have got the focus when the window became active, so it is taken away first
    // to see the look without it.
    b->clearFocus();
    QCOMPARE(at(*b, 4, 10), kFace);
    b->setFocus();
    QTRY_VERIFY(b->hasFocus());
    QCOMPARE(at(*b, 4, 10), kBlack); // the dotted frame on the inner rectangle
    // Directly below a black dot the face shows again: the frame is dotted, not a solid line.
    QCOMPARE(at(*b, 4, 11), kFace);
    // The button still has the focus here; only the drawing of the frame is switched off.
    b->setShowFocusRect(false);
    QCOMPARE(at(*b, 4, 10), kFace);
}

void tstChameleonButton::regions()
{
    auto oval = fixedButton(chameleonButton::Oval);
    // The corner lies outside the ellipse, the middle of the 120 by 40 button inside.
    QVERIFY(!oval->mask().contains(QPoint(0, 0)));
    QVERIFY(oval->mask().contains(QPoint(60, 20)));
    auto rounded = fixedButton(chameleonButton::GradientRounded);
    // In the top row the corner's cut ends between x = 1 and x = 2, so these two points pin its
    // size.
    QVERIFY(!rounded->mask().contains(QPoint(1, 0)));
    QVERIFY(rounded->mask().contains(QPoint(2, 0)));
    auto none = fixedButton(0);
    // mask() returns an empty region when no mask is set.
    QVERIFY(none->mask().isEmpty()); // a rectangular window
    QCOMPARE(at(*none, 0, 0), kFace);
}

void tstChameleonButton::captionCentred()
{
    auto b = fixedButton(chameleonButton::PlainFace + 0, QStringLiteral("Centred"), { 160, 50 });
    b->setButtonType(chameleonButton::FlatEdge);
    // A margin of two pixels is cut off on each side (160 - 4 = 156, 50 - 4 = 46), so that black
    // in the edge is not taken for text. The shift brings the box back to the button's
    // coordinates.
    const QRect text = pixelsOf(b->grab().toImage().copy(2, 2, 156, 46), kBlack).translated(2, 2);
    const QRect caption = b->CaptionRect();
    // Without any black pixel the box would be empty and the checks on it would prove nothing.
    QVERIFY(!text.isEmpty());
    QVERIFY(caption.adjusted(-1, -1, 1, 1).contains(text)); // the text lies in its rectangle
    // which is centred: halves of what is left on either side, rounded down.
    QCOMPARE(caption.left(), 1 + (160 - 1 - caption.width()) / 2);
    // A caption 16 high gives 1 + (49 - 16) / 2 = 1 + 16 = 17.
    QCOMPARE(caption.top(), 1 + (50 - 1 - caption.height()) / 2);
}

void tstChameleonButton::picturePositions_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::newRow("left") << 0 << "Text";
    QTest::newRow("right") << 1 << "Text";
    QTest::newRow("top") << 2 << "Text";
    QTest::newRow("bottom") << 3 << "Text";
    QTest::newRow("behind") << 4 << "Text";
    // Spaces count as no caption: the picture goes to the middle although its position says left.
    QTest::newRow("no caption: centred") << 0 << "  ";
}

void tstChameleonButton::picturePositions()
{
    QFETCH(int, position);
    QFETCH(QString, caption);
    // Pure red occurs nowhere else in these buttons, so the picture can be found again by its
    // colour.
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    auto b = fixedButton(chameleonButton::FlatEdge, caption, { 140, 80 });
    b->setPictureNormal(red);
    b->setPicturePosition(position);
    const QRect c = b->CaptionRect();
    const QPoint p = b->PicturePos();
    // Centred both ways: (140 - 16) / 2 = 62 and (80 - 16) / 2 = 32. These numbers come back below
    // for the direction in which a picture beside the caption is centred.
    if (caption.trimmed().isEmpty() || position == 4) {
        QCOMPARE(p, QPoint((140 - 16) / 2, (80 - 16) / 2));
    } else if (position == 0) {
        // A picture at the side keeps 4 pixels from the caption; one above or below keeps 2.
        QCOMPARE(p.x() + 16 + 4, c.left());
        QCOMPARE(p.y(), 32);
    } else if (position == 1) {
        // left + width is the first pixel past the caption, whereas QRect::right() would give the
        // last one within it.
        QCOMPARE(p.x(), c.left() + c.width() + 4);
    } else if (position == 2) {
        QCOMPARE(p.y() + 16 + 2, c.top());
        QCOMPARE(p.x(), 62);
    } else {
        QCOMPARE(p.y(), c.top() + c.height() + 2);
    }
    const QRect drawn = pixelsOf(b->grab().toImage(), 0xFFFF0000);
    // The red found must fill exactly the place that PicturePos() names, so the picture is neither
    // scaled nor clipped.
    QCOMPARE(drawn, QRect(p, QSize(16, 16)));
    if (position == 4) // the caption again over the picture
        QVERIFY(!pixelsOf(b->grab().toImage().copy(drawn), kBlack).isEmpty());
}

void tstChameleonButton::pictureMaskAndGreyscale()
{
    // A grey border of 3 pixels round a blue square of 4 by 4. Offset 1 from the picture's corner
    // therefore probes the border, offset 4 the square.
    QImage pic(10, 10, QImage::Format_RGB32);
    pic.fill(QColor(192, 192, 192)); // the mask colour around
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x)
            pic.setPixelColor(x, y, QColor(0, 0, 255));
    auto b = fixedButton(chameleonButton::PlainFace, QString(), { 40, 40 });
    // The fixed face colour is the same grey as the mask colour, so a masked pixel could not be
    // told from a drawn one. A green face makes the difference visible.
    b->setColorScheme(chameleonButton::CustomColors);
    b->setBackColor(QColor(0, 128, 0));
    b->setPictureNormal(pic);
    const QPoint p = b->PicturePos();
    QCOMPARE(QColor(at(*b, p.x() + 1, p.y() + 1)), QColor(0, 128, 0)); // masked: the face shows
    QCOMPARE(QColor(at(*b, p.x() + 4, p.y() + 4)), QColor(0, 0, 255));
    // With the mask off, the grey border is drawn like the rest of the picture.
    b->setUseMaskColor(false);
    QCOMPARE(QColor(at(*b, p.x() + 1, p.y() + 1)), QColor(192, 192, 192));
    b->setUseGreyscale(true); // blue: round(0.3 × 0) + 0.59 × 0 + 0.11 × 255 = 28
    QCOMPARE(QColor(at(*b, p.x() + 4, p.y() + 4)), QColor(28, 28, 28));
    hover(*b, true); // greyscale only when idle
    QCOMPARE(QColor(at(*b, p.x() + 4, p.y() + 4)), QColor(0, 0, 255));
}

void tstChameleonButton::propertyBagRoundTrip()
{
    chameleonButton a;
    // The values set below are chosen to be recognised again: the five colours all differ, and
    // switches such as UseMaskColor are turned away from their defaults.
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    QFont f = a.font();
    f.setItalic(true);
    a.setBackColor(QColor(1, 2, 3));
    a.setBackOver(QColor(4, 5, 6));
    a.setForeColor(QColor(7, 8, 9));
    a.setForeOver(QColor(10, 11, 12));
    a.setMaskColor(QColor(13, 14, 15));
    a.setButtonType(chameleonButton::Oval);
    a.setCaption(QStringLiteral("&Round trip"));
    a.setEnabledValue(false);
    a.setFontValue(f);
    a.setColorScheme(chameleonButton::CustomColors);
    a.setShowFocusRect(false);
    a.setMouseIcon(pic);
    a.setPictureNormal(pic);
    a.setPictureOver(pic.mirrored());
    a.setUseMaskColor(false);
    a.setSoftBevel(true);
    a.setPicturePosition(chameleonButton::PictureBottom);
    a.setUseGreyscale(true);
    a.setSpecialEffect(chameleonButton::Engraved);
    a.setHandPointer(true);
    a.setCheckBoxBehaviour(true);
    a.setValue(true);
    const QVariantMap bag = a.WriteProperties();
    // A property added to the bag, or taken out of it, has to change this count.
    QCOMPARE(bag.size(), 23);
    // Colours are stored as numbers with red in the low byte: 1 + 512 + 196608 = 197121.
    QCOMPARE(bag.value("BCOL").toInt(), 1 + 2 * 256 + 3 * 65536);
    chameleonButton b;
    b.ReadProperties(bag);
    // Comparing the whole bags catches a key that is written but not read back, as b would then
    // write its default for it.
    QCOMPARE(b.WriteProperties(), bag);
    // Reading the caption also works out its access key: "&Round trip" gives r.
    QCOMPARE(b.accessKey(), QStringLiteral("r"));
    QVERIFY(!b.isEnabled());
    // The hand is shown although a mouse icon was set as well.
    QCOMPARE(b.cursor().shape(), Qt::PointingHandCursor);
}

void tstChameleonButton::missingKeys()
{
    chameleonButton b;
    // Only two keys are given, so the rest must come from defaults. BCOL has to be read before
    // BCOLO, whose default is the back colour. 0x0000FF is red, the low byte.
    b.ReadProperties({ { "MPTR", 11 }, { "BCOL", 0x0000FF } });
    const QVariantMap bag = b.WriteProperties();
    QCOMPARE(bag.value("BTYPE").toInt(), 2);
    QCOMPARE(bag.value("TX").toString(), QString());
    QCOMPARE(bag.value("BCOLO").toInt(), 0x0000FF); // BackColor as just read
    // The default mask colour is a grey of 192 in each channel, the one pictureMaskAndGreyscale()
    // relies on without setting it.
    QCOMPARE(bag.value("MCOL").toInt(), 192 + 192 * 256 + 192 * 65536);
    QCOMPARE(bag.value("MPTR").toInt(), 1); // HAND false: the arrow, whatever MPTR held
    QVERIFY(bag.value("MICON").value<QImage>().isNull());
    QVERIFY(bag.value("ENAB").toBool());
    QVERIFY(bag.value("UMCOL").toBool());
}

void tstChameleonButton::clicks()
{
    auto b = fixedButton(chameleonButton::Standard3D);
    QSignalSpy clicks(b.get(), &chameleonButton::Click);
    QSignalSpy downs(b.get(), &chameleonButton::MouseDown);
    QTest::mousePress(b.get(), Qt::RightButton, {}, QPoint(10, 10));
    // The right button is reported as a mouse down but does not press the button in.
    QCOMPARE(at(*b, 0, 0), kWhite); // no down look
    QTest::mouseRelease(b.get(), Qt::RightButton, {}, QPoint(10, 10));
    QTest::mousePress(b.get(), Qt::MiddleButton, {}, QPoint(10, 10));
    QCOMPARE(at(*b, 0, 0), kBlack); // down look
    QTest::mouseRelease(b.get(), Qt::MiddleButton, {}, QPoint(10, 10));
    // The middle button showed the pressed look, yet neither it nor the right one makes a click.
    QCOMPARE(clicks.size(), 0);
    QTest::mouseClick(b.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.size(), 1);
    QTest::mouseDClick(b.get(), Qt::LeftButton, {}, QPoint(10, 10));
    // The right, middle and left presses give one each, the double click gives the fourth.
    QCOMPARE(downs.size(), 4);
    QCOMPARE(downs.last().value(2).toFloat(), 0.0f); // the second down of a double click at 0, 0
}

void tstChameleonButton::spaceAndCheckBehaviour()
{
    auto b = fixedButton(chameleonButton::Standard3D);
    QSignalSpy clicks(b.get(), &chameleonButton::Click);
    QTest::keyRelease(b.get(), Qt::Key_Space); // no key-down first: nothing
    QCOMPARE(clicks.size(), 0);
    QTest::keyPress(b.get(), Qt::Key_Space);
    // Holding the space bar only shows the button pressed; the click comes with the release.
    QCOMPARE(at(*b, 0, 0), kBlack);
    QTest::keyRelease(b.get(), Qt::Key_Space);
    QCOMPARE(clicks.size(), 1);
    // The value is stored all the same, which is why turning on the check behaviour below shows
    // the button down at once.
    b->setValue(true); // not a check button: nothing changes on screen
    QCOMPARE(at(*b, 0, 0), kWhite);
    b->setCheckBoxBehaviour(true);
    QCOMPARE(at(*b, 0, 0), kBlack); // drawn down while Value
    QTest::mouseClick(b.get(), Qt::LeftButton, {}, QPoint(10, 10));
    // In check mode a click turns Value round: from true to false here, and back to true by the
    // space bar below.
    QVERIFY(!b->Value());
    QCOMPARE(at(*b, 0, 0), kWhite);
    QTest::keyClick(b.get(), Qt::Key_Space);
    QVERIFY(b->Value());
    QCOMPARE(at(*b, 0, 0), kBlack);
    // Hovering must not lift a button that is held down by its value.
    hover(*b, true);
    QCOMPARE(at(*b, 0, 0), kBlack);
}

void tstChameleonButton::arrowsMoveFocus()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    chameleonButton* buttons[3];
    // The loop variable is a reference to the pointer, so the new buttons land in the array. The
    // window owns and deletes them.
    for (auto*& b : buttons) {
        b = new chameleonButton(&window);
        layout->addWidget(b);
    }
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Starting in the middle leaves a neighbour on either side to move to.
    buttons[1]->setFocus();
    // The buttons stand in a column, yet Right goes to the next and Left to the previous one: the
    // move follows their order, not their place on screen.
    QTest::keyClick(buttons[1], Qt::Key_Right);
    QVERIFY(buttons[2]->hasFocus());
    QTest::keyClick(buttons[2], Qt::Key_Up);
    QVERIFY(buttons[1]->hasFocus());
    QTest::keyClick(buttons[1], Qt::Key_Left);
    QVERIFY(buttons[0]->hasFocus());
}

// The test class is declared in a .cpp, so the code moc generates for it has to be included here,
// after the class.
QTEST_MAIN(tstChameleonButton)
#include "tstChameleonButton.moc"
