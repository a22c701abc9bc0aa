#pragma once

#include "platform/lookup.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <variant>
#include <vector>

class QPainter;

// The program-wide list of icons by file type, shared by every cVBALSysImageList: each
// type (a MIME type, a folder, the root) gets one index the first time it is asked for and
// keeps it, so a view of 10 000 files of a few types looks up a few icons. Index 0 is the
// plain file icon. Two lists exist, small (16 x 16) and large (32 x 32), with the same
// indexes; neither is ever destroyed by a user. Needs a QApplication (icons are widgets' work).
class SystemImageList
{
public:
    QSize iconSize() const { return m_size; }
    // The icon at index; a null icon for an index the list does not hold.
    QIcon icon(int32_t index) const;
    // How many types the lists hold.
    static int32_t count();

private:
    friend class cVBALSysImageList;
    explicit SystemImageList(QSize size) : m_size(size) {}
    QSize m_size;
};

// Icons of paths and file types through the shared lists: icon indexes of a path on disk or
// of a name's type, drawing an icon with a QPainter in a normal, selected, cut or disabled
// look, and icons or a row of icons as pixmaps. Reports no errors: what fails gives 0, a
// null icon or pixmap, or draws nothing.
class cVBALSysImageList
{
public:
    // A key: an index itself, or a path (bytes, as file names are).
    using Key = std::variant<int32_t, QByteArray>;
    // A colour: a colour of the system palette, or a direct colour.
    using Colour = std::variant<QPalette::ColorRole, QColor>;

    // Bits per pixel of the primary screen; 0 without one.
    static int32_t SystemColourDepth();

    // Takes the small list when IconSizeX is below 32, else the large one. False, holding
    // no list, without a QApplication.
    bool Create();
    // Forgets the list (the list itself stays).
    void Destroy() { m_hIml = nullptr; }
    // Create again, ignoring its result.
    void Clear() { Create(); }
    // The list held; nullptr when none.
    const SystemImageList* hIml() const { return m_hIml; }

    int32_t IconSizeX() const { return m_iconSizeX; }
    void setIconSizeX(int32_t lSizeX) { m_iconSizeX = lSizeX; }
    int32_t IconSizeY() const { return m_iconSizeY; }
    void setIconSizeY(int32_t lSizeY) { m_iconSizeY = lSizeY; }

    // The icon index of vKey. An index key is returned as it is. A path with
    // bForceLoadFromDisk false gives the index of its name's type without touching the
    // disk; with true the entry is looked up (platform::LookUp, a short wait at most) and
    // its index is the one ItemIndex(path, found) gives.
    int32_t ItemIndex(const Key& vKey, bool bForceLoadFromDisk) const;
    // The icon index of the entry at path as a look-up found it: the root's or the folder's
    // for a folder, its name's type for a file (no byte of it read), 0 when it is missing
    // or did not answer.
    int32_t ItemIndex(const QByteArray& path, platform::PathKind found) const;

    // Draws the icon of vKey (by its name's type) at (xPixels, yPixels) from hExternalIml
    // when given, else from the object's list, at that list's size. Selected: blended half
    // with the highlight colour; cut: blended half with oCutDitherColour (the window
    // background colour when that is no colour), whether selected or not; disabled: the
    // object's own list's icon at IconSizeX x IconSizeY in the disabled look. An index the
    // list does not hold draws nothing.
    void DrawImage(const Key& vKey, QPainter& hDC, int16_t xPixels, int16_t yPixels, bool bSelected, bool bCut,
        bool bDisabled, const Colour& oCutDitherColour, const SystemImageList* hExternalIml = nullptr) const;

    // The icon of vKey (by its name's type) from the object's list as a pixmap of the
    // list's size; a null pixmap without a list or for an index the list does not hold.
    QPixmap ItemPicture(const Key& vKey) const;
    // The icon of vKey (by its name's type) from the object's list; null as above.
    QIcon ItemCopyOfIcon(const Key& vKey) const;
    // The icons of vKeys side by side in one pixmap (keys.size() x IconSizeX wide,
    // IconSizeY high) on oBackColor (transparent when that is no colour); null without a
    // list or without keys.
    QPixmap ImagePictureStrip(const std::vector<Key>& vKeys, const Colour& oBackColor, bool bForceLoadFromDisk) const;

    // hIcon as a pixmap that fits IconSizeX x IconSizeY (keeping its shape); null for a
    // null icon.
    QPixmap IconToPicture(const QIcon& hIcon) const;
    // hBmp as a pixmap; null for a null image.
    static QPixmap BitmapToPicture(const QImage& hBmp);
    // The plain colour of a palette role (of the application's palette) or of a direct
    // colour; an invalid colour when it cannot be translated.
    static QColor TranslateColor(const Colour& colour);

private:
    const SystemImageList* m_hIml = nullptr;
    int32_t m_iconSizeX = 16;
    int32_t m_iconSizeY = 16;
};
