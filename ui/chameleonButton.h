#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>

class QShortcut;

// A command button that draws itself with QPainter in one of fourteen looks (ButtonType 1
// to 14), shows a hover look while the pointer is over it, can carry a picture beside,
// above, below or behind its caption, can act as a two-state button, and keeps its
// settings in a key/value map of 23 keys (WriteProperties / ReadProperties). Colours are
// built into a palette from the chosen ColorScheme; every drawing goes into the control's
// own image, which is shown on repaint; a drawing that would show the same state and
// caption again is skipped unless forced. An "&" in the caption gives the access key
// (Alt + the letter). Every stored property's change is announced by PropertyChanged with
// its key. The control reports no errors of its own.
class chameleonButton : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor BackOver READ BackOver WRITE setBackOver)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(QColor ForeOver READ ForeOver WRITE setForeOver)
    Q_PROPERTY(QColor MaskColor READ MaskColor WRITE setMaskColor)
    Q_PROPERTY(int32_t ButtonType READ ButtonType WRITE setButtonType)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledValue)
    Q_PROPERTY(QFont Font READ Font WRITE setFontValue)
    Q_PROPERTY(int32_t ColorScheme READ ColorScheme WRITE setColorScheme)
    Q_PROPERTY(bool ShowFocusRect READ ShowFocusRect WRITE setShowFocusRect)
    Q_PROPERTY(int16_t MousePointer READ MousePointer WRITE setMousePointer)
    Q_PROPERTY(QImage MouseIcon READ MouseIcon WRITE setMouseIcon)
    Q_PROPERTY(QImage PictureNormal READ PictureNormal WRITE setPictureNormal)
    Q_PROPERTY(QImage PictureOver READ PictureOver WRITE setPictureOver)
    Q_PROPERTY(bool UseMaskColor READ UseMaskColor WRITE setUseMaskColor)
    Q_PROPERTY(bool SoftBevel READ SoftBevel WRITE setSoftBevel)
    Q_PROPERTY(int32_t PicturePosition READ PicturePosition WRITE setPicturePosition)
    Q_PROPERTY(bool UseGreyscale READ UseGreyscale WRITE setUseGreyscale)
    Q_PROPERTY(int32_t SpecialEffect READ SpecialEffect WRITE setSpecialEffect)
    Q_PROPERTY(bool HandPointer READ HandPointer WRITE setHandPointer)
    Q_PROPERTY(bool CheckBoxBehaviour READ CheckBoxBehaviour WRITE setCheckBoxBehaviour)
    Q_PROPERTY(bool Value READ Value WRITE setValue)

public:
    enum ButtonTypes : int32_t {
        ThickBevel = 1,
        Standard3D,
        GradientRounded,
        RoundedLight,
        DoubleFrame,
        ThinBevel,
        FlatEdge,
        HoverEdge,
        HighlightBox,
        PlainFace,
        Transparent,
        Hover3D,
        Oval,
        GradientBand
    };
    enum ColorSchemes : int32_t { SystemColors = 1, CustomColors, FixedColors, ContainerColors };
    enum PicturePositions : int32_t { PictureLeft = 0, PictureRight, PictureTop, PictureBottom, PictureBehind };
    enum SpecialEffects : int32_t { NoEffect = 0, Embossed, Engraved, Shadowed };

    explicit chameleonButton(QWidget* parent = nullptr);

    QColor BackColor() const { return m_backColor; }
    void setBackColor(const QColor& c);
    QColor BackOver() const { return m_backOver; }
    void setBackOver(const QColor& c);
    QColor ForeColor() const { return m_foreColor; }
    void setForeColor(const QColor& c);
    QColor ForeOver() const { return m_foreOver; }
    void setForeOver(const QColor& c);
    QColor MaskColor() const { return m_maskColor; }
    void setMaskColor(const QColor& c);
    int32_t ButtonType() const { return m_buttonType; }
    void setButtonType(int32_t t);
    QString Caption() const { return m_caption; }
    void setCaption(const QString& text);
    bool Enabled() const { return m_enabled; }
    void setEnabledValue(bool on);
    QFont Font() const { return font(); }
    void setFontValue(const QFont& f);
    bool FontBold() const { return font().bold(); }
    void setFontBold(bool on);
    int32_t ColorScheme() const { return m_colorScheme; }
    void setColorScheme(int32_t s);
    bool ShowFocusRect() const { return m_showFocusRect; }
    void setShowFocusRect(bool on);
    int16_t MousePointer() const { return m_mousePointer; }
    void setMousePointer(int16_t p);
    QImage MouseIcon() const { return m_mouseIcon; }
    void setMouseIcon(const QImage& icon);
    bool HandPointer() const { return m_handPointer; }
    void setHandPointer(bool on);
    bool SoftBevel() const { return m_softBevel; }
    void setSoftBevel(bool on);
    QImage PictureNormal() const { return m_pictureNormal; }
    void setPictureNormal(const QImage& p);
    QImage PictureOver() const { return m_pictureOver; }
    void setPictureOver(const QImage& p);
    int32_t PicturePosition() const { return m_picturePosition; }
    void setPicturePosition(int32_t p);
    bool UseMaskColor() const { return m_useMaskColor; }
    void setUseMaskColor(bool on);
    bool UseGreyscale() const { return m_useGreyscale; }
    void setUseGreyscale(bool on);
    int32_t SpecialEffect() const { return m_specialEffect; }
    void setSpecialEffect(int32_t e);
    bool CheckBoxBehaviour() const { return m_checkBox; }
    void setCheckBoxBehaviour(bool on);
    bool Value() const { return m_value; }
    void setValue(bool on);
    QString version() const { return QStringLiteral("2.0.6"); }
    void DisableRefresh() { m_isShown = false; }
    void Refresh();

    // The host's ambient values: design mode (user mode off) and "look like the default button".
    void setDesignMode(bool on) { m_designMode = on; }
    void setDisplayAsDefault(bool on);

    // The property bag of the 23 keys, always all written.
    QVariantMap WriteProperties() const;
    void ReadProperties(const QVariantMap& bag);

    // The access key of a caption: the lower-case letter after its first single "&".
    static QString AccessKey(const QString& caption);
    QString accessKey() const { return m_accessKey; }

    // The colour arithmetic of the palette (colours as red + green × 256 + blue × 65536).
    static int32_t ShiftColor(int32_t c, int32_t n, bool weighted, bool soft);
    static int32_t BlendColors(int32_t c, int32_t n);

    const QImage& image() const { return m_canvas; } // what the control shows
    QRect CaptionRect() const { return m_captionRect; }
    QPoint PicturePos() const { return { m_pictureX, m_pictureY }; }
    bool IsOver() const { return m_isOver; }

signals:
    void Click();
    void MouseDown(int16_t Button, int16_t Shift, float x, float y);
    void MouseMove(int16_t Button, int16_t Shift, float x, float y);
    void MouseUp(int16_t Button, int16_t Shift, float x, float y);
    void KeyPress(int16_t KeyAscii);
    void KeyDown(int16_t KeyCode, int16_t Shift);
    void KeyUp(int16_t KeyCode, int16_t Shift);
    void MouseOver();
    void MouseOut();
    void PropertyChanged(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void notify(const char* key) { emit PropertyChanged(QString::fromLatin1(key)); }
    void SetAccessKeys();
    void UserControl_Resize();
    void mouseDown(int16_t button, int16_t shift, float x, float y);
    void clickRest();
    void UserControl_Click();

    // Palette and drawing.
    int32_t TranslateColor(const QColor& c) const;
    int32_t systemColor(int index) const;
    int32_t shift(int32_t c, int32_t n, bool weighted = false) const { return ShiftColor(c, n, weighted, m_softBevel); }
    void GetParentColors();
    void Redraw(int state, bool force);
    void drawLook(int state);
    void MakeRegion();
    void DrawRectangle(int x, int y, int w, int h, int32_t color, bool borderOnly);
    void DrawEllipse(int x, int y, int w, int h, int32_t border, int32_t fill);
    void DrawLine(int x1, int y1, int x2, int y2, int32_t color);
    void DrawBevel(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int extra, bool single);
    void SetPixel(int x, int y, int32_t color);
    void DrawFocusRectangle();
    void corners(int32_t color);
    void gradient(int32_t base, double amount, bool weighted, bool upward);

    // Caption and picture.
    void CaptionLayout();
    void GetPictureSize();
    void CalcLayout();
    void DrawCaptionText(int look);
    void DrawCaptionOffset(const QRect& rect);
    void drawCaption(const QRect& rect, int32_t color);
    void DrawCaptionAndPicture(int state);
    void DrawPictureEffect(int offset, const QImage& picture);
    void DrawPicture(int x, int y, const QImage& picture, int32_t silhouette, bool disabledTest, bool greyscale,
        bool blend);
    void CopyParentBackground();

    // Properties.
    QColor m_backColor, m_backOver, m_foreColor, m_foreOver, m_maskColor { 192, 192, 192 };
    int32_t m_buttonType = Standard3D;
    int32_t m_colorScheme = SystemColors;
    int32_t m_picturePosition = PictureLeft;
    int32_t m_specialEffect = NoEffect;
    QString m_caption;
    bool m_enabled = true;
    bool m_showFocusRect = true;
    int16_t m_mousePointer = 0;
    QImage m_mouseIcon;
    bool m_handPointer = false;
    bool m_softBevel = false;
    QImage m_pictureNormal, m_pictureOver;
    bool m_useMaskColor = true;
    bool m_useGreyscale = false;
    bool m_checkBox = false;
    bool m_value = false;

    // Ambient values.
    bool m_designMode = false;
    bool m_displayAsDefault = false;

    // Drawing state.
    int W = 0, H = 0;
    QRect m_innerRect;                         // left, top, right, bottom kept as a QRect of that span
    QRect m_captionRect, m_pressedCaptionRect; // exclusive right and bottom, as measured
    int m_captionWidth = 0, m_captionHeight = 0;
    int m_pictureX = 0, m_pictureY = 0, m_pictureWidth = 0, m_pictureHeight = 0;
    int m_lastButton = 0;
    int m_lastKey = 0;
    bool m_hasFocus = false;
    int32_t FaceColor = 0, LightColor = 0, HighlightColor = 0, ShadowColor = 0, DarkShadowColor = 0, TextColor = 0,
            TextOverColor = 0, MaskRGB = 0, RaisedFaceColor = 0, SelectionColor = 0, SelectionLight = 0;
    int m_lastState = 0;
    QString m_lastCaption;
    bool m_isShown = true;
    bool m_isOver = false;
    bool m_isBusy = false;
    int m_lastCaptionLook = 0;
    QImage m_background; // the parent's background under the control (Transparent)
    QImage m_canvas;     // the control's own image
    QString m_accessKey;
    QShortcut* m_shortcut = nullptr;
};
