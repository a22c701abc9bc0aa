#pragma once

#include <QImage>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>

// A progress bar painted from small pictures: a rounded frame stretched over the control
// and, inside it, segments 8 pixels wide every 10 pixels in one of eight colour looks.
// Style 0 grows a row of segments by one value unit per assignment of Value (between Min
// and Max); any other Style moves a short block 5 pixels per assignment. The control
// paints only when a value or its size changes, into its own image, which it shows on
// every repaint. Out-of-range assignments are refused with a message box titled "Error"
// and change nothing; a range of zero or below paints no segments (never divides by it);
// values read from a property map are clamped to the range.
class Xp_ProgressBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int32_t Value READ Value WRITE setValue)
    Q_PROPERTY(int32_t Style READ Style WRITE setStyle)
    Q_PROPERTY(int32_t ProgressLook READ ProgressLook WRITE setProgressLook)
    Q_PROPERTY(int32_t Min READ Min WRITE setMin)
    Q_PROPERTY(int32_t Max READ Max WRITE setMax)

public:
    explicit Xp_ProgressBar(QWidget* parent = nullptr);

    int32_t Value() const { return m_value; }
    void setValue(int32_t New_Value);
    int32_t Style() const { return m_style; }
    void setStyle(int32_t New_Style);
    int32_t ProgressLook() const { return m_look; }
    void setProgressLook(int32_t New_ProgressLook);
    int32_t Min() const { return m_min; }
    void setMin(int32_t New_Mini);
    int32_t Max() const { return m_max; }
    void setMax(int32_t New_Maxi);

    // The property bag: the keys "Min", "Max", "Value", "Style" and "ProgressLook".
    QVariantMap WriteProperties() const;
    void ReadProperties(const QVariantMap& bag);

    const QImage& image() const { return m_image; } // what the control shows

    // The pictures of a look (0 to 7): the pale piece, the shading piece and the
    // full-colour segment, 8 × 10 pixels each.
    static QImage LookPicture(int look, int index);

signals:
    // A stored property changed (the host saves the properties again).
    void PropertyChanged(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UserControl_Resize();
    void reset();
    void advance();
    void moveBlock();
    void finishBar();
    void applyLook(int32_t look);
    void paintPicture(const QImage& picture, int left, int width);

    int32_t m_value = 0;
    int32_t m_style = 0;
    int32_t m_look = 0;
    int32_t m_min = 0;
    int32_t m_max = 100;

    QImage m_image; // the persistent image of the control
    QImage m_pc[3]; // the pictures of the current look

    // Drawing state.
    int BarWidth = 0;
    int BarHeight = 0;
    int SegmentWidth = 8;
    int SegmentHeight = 10;
    int SegmentX = 4;
    int64_t UnitsDrawn = 0; // value units the segments cover (from Min), plus one per advance
    double Accumulated = 0; // the value the next advance waits for, counted from Min
    int32_t LastValue = 0;
    int32_t PendingValue = 0;
    bool RestartPending = false;
    bool BarFull = false;
    int BlockX = 4;
};
