/*
 * Serves file type icons under integer indices and draws or copies them. A key is an index or a
 * path; ItemIndex turns a path into a type and the type into an index of the one TypeIcons table,
 * which lists of both sizes read, so an index means the same icon in either. The drawing and
 * picture methods then fetch that icon and render it. Create picks the list in m_hIml; while that
 * is null, methods that draw from the object's own list yield nothing. The icon table needs a
 * QApplication.
 */
#include "cVBALSysImageList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {

const QString kPlainFile = QStringLiteral("application/octet-stream"); // index 0
const QString kFolder = QStringLiteral("inode/directory");
const QString kRoot = QStringLiteral("inode/mount-point");

// The icons by type behind both lists. Lives as a child of the application, so that its
// icons go before the application does.
class TypeIcons : public QObject
{
public:
    // Registering the plain file type first gives it index 0, which ItemIndex falls back to.
    explicit TypeIcons(QObject* parent) : QObject(parent) { indexOf(kPlainFile); }

    // The index of type, looking its icon up the first time only.
    int32_t indexOf(const QString& type)
    {
        const auto found = m_index.constFind(type);
        if (found != m_index.constEnd())
            return found.value();
        // Icons are only appended, so an index handed out stays valid as long as this table lives.
        const int32_t index = int32_t(m_icons.size());
        m_icons.append(iconOf(type));
        m_index.insert(type, index);
        return index;
    }

    QIcon icon(int32_t index) const { return index >= 0 && index < m_icons.size() ? m_icons.at(index) : QIcon(); }
    int32_t count() const { return int32_t(m_icons.size()); }

private:
    QIcon iconOf(const QString& type) const
    {
        if (type == kFolder)
            return m_provider.icon(QFileIconProvider::Folder);
        if (type == kRoot)
            return m_provider.icon(QFileIconProvider::Drive);
        const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
        // Tries the theme's icon for the exact type, then for its generic kind, then the
        // provider's file icon.
        return QIcon::fromTheme(mime.iconName(),
            QIcon::fromTheme(mime.genericIconName(), m_provider.icon(QFileIconProvider::File)));
    }

    QFileIconProvider m_provider;
    QHash<QString, int32_t> m_index;
    QList<QIcon> m_icons;
};

// A file's type by its name: its bytes are never read, for a file on a share or a FUSE disk
// that does not answer would hold the caller.
QString typeByName(const QByteArray& path)
{
    // A name without a known extension gives the default type, which is kPlainFile and so index 0.
    return QMimeDatabase().mimeTypeForFile(QFile::decodeName(path), QMimeDatabase::MatchExtension).name();
}

// The shared icons; nullptr without a QApplication.
TypeIcons* typeIcons()
{
    // The application deletes the table as its child and the QPointer turns null, so a later
    // application gets a new table, not a dangling pointer.
    static QPointer<TypeIcons> icons;
    if (!icons) {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app)
            return nullptr;
        icons = new TypeIcons(app);
    }
    return icons;
}

// Turns a null list, and an index that has no icon, into one null result for callers to test.
const SystemImageList* listHolding(const SystemImageList* list, int32_t index)
{
    return list && !list->icon(index).isNull() ? list : nullptr;
}

// icon at size, blended half with colour where it is not transparent.
QPixmap blended(const QIcon& icon, QSize size, QColor colour)
{
    QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceAtop keeps the image's own alpha. At half alpha, an opaque channel of 200 under a
    // colour of 100 becomes about 150.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    colour.setAlphaF(0.5);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

QIcon SystemImageList::icon(int32_t index) const
{
    const TypeIcons* icons = typeIcons();
    return icons ? icons->icon(index) : QIcon();
}

int32_t SystemImageList::count()
{
    const TypeIcons* icons = typeIcons();
    return icons ? icons->count() : 0;
}

int32_t cVBALSysImageList::SystemColourDepth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 0;
}

bool cVBALSysImageList::Create()
{
    // Static, so pointers to them in m_hIml stay valid and the objects share the two lists.
    static const SystemImageList small(QSize(16, 16));
    static const SystemImageList large(QSize(32, 32));
    Destroy();
    if (!typeIcons())
        return false;
    // A width of 24 takes the 16-pixel list; 32 or more takes the 32-pixel one.
    m_hIml = m_iconSizeX < 32 ? &small : &large;
    return true;
}

int32_t cVBALSysImageList::ItemIndex(const Key& vKey, bool bForceLoadFromDisk) const
{
    // An index key is passed on unchecked, so callers must handle negative and unknown ones.
    if (const int32_t* index = std::get_if<int32_t>(&vKey))
        return *index;
    TypeIcons* icons = typeIcons();
    if (!icons)
        return 0;
    const QByteArray path = std::get<QByteArray>(vKey);
    // Without a forced load the name alone decides. A forced load first asks LookUp what the path
    // is, and a missing one then gives index 0.
    if (!bForceLoadFromDisk)
        return icons->indexOf(typeByName(path));
    return ItemIndex(path, platform::LookUp({ path }).front());
}

int32_t cVBALSysImageList::ItemIndex(const QByteArray& path, platform::PathKind found) const
{
    TypeIcons* icons = typeIcons();
    if (!icons)
        return 0;
    switch (found) {
    case platform::PathKind::Missing:
    case platform::PathKind::NoAnswer: return 0;
    case platform::PathKind::Folder:
        // The path is made absolute and cleaned first, so "/usr/.." counts as the root.
        return icons->indexOf(
            QDir::cleanPath(QDir(QFile::decodeName(path)).absolutePath()) == QDir::rootPath() ? kRoot : kFolder);
    case platform::PathKind::File: break;
    }
    return icons->indexOf(typeByName(path));
}

void cVBALSysImageList::DrawImage(const Key& vKey, QPainter& hDC, int16_t xPixels, int16_t yPixels, bool bSelected,
    bool bCut, bool bDisabled, const Colour& oCutDitherColour, const SystemImageList* hExternalIml) const
{
    const int32_t index = ItemIndex(vKey, false);
    if (index < 0)
        return;
    const QPoint at(xPixels, yPixels);
    // bCut outranks the other two flags, and bDisabled outranks bSelected. hExternalIml matters in
    // this branch only; the disabled drawing below uses the object's own list and size.
    if (bCut || !bDisabled) {
        const SystemImageList* list = listHolding(hExternalIml ? hExternalIml : m_hIml, index);
        if (!list)
            return;
        const QIcon icon = list->icon(index);
        if (bCut) {
            QColor colour = TranslateColor(oCutDitherColour);
            if (!colour.isValid())
                colour = QApplication::palette().color(QPalette::Base);
            hDC.drawPixmap(at, blended(icon, list->iconSize(), colour));
        } else if (bSelected) {
            hDC.drawPixmap(at, blended(icon, list->iconSize(), QApplication::palette().color(QPalette::Highlight)));
        } else {
            hDC.drawPixmap(at, icon.pixmap(list->iconSize(), 1.0));
        }
        return;
    }
    if (const SystemImageList* own = listHolding(m_hIml, index))
        hDC.drawPixmap(at, own->icon(index).pixmap(QSize(m_iconSizeX, m_iconSizeY), 1.0, QIcon::Disabled));
}

QPixmap cVBALSysImageList::ItemPicture(const Key& vKey) const
{
    // A missing list or an index without an icon ends in a null pixmap.
    const int32_t index = ItemIndex(vKey, false);
    const SystemImageList* list = listHolding(m_hIml, index);
    return list ? list->icon(index).pixmap(list->iconSize(), 1.0) : QPixmap();
}

QIcon cVBALSysImageList::ItemCopyOfIcon(const Key& vKey) const
{
    const int32_t index = ItemIndex(vKey, false);
    const SystemImageList* list = listHolding(m_hIml, index);
    return list ? list->icon(index) : QIcon();
}

QPixmap cVBALSysImageList::ImagePictureStrip(const std::vector<Key>& vKeys, const Colour& oBackColor,
    bool bForceLoadFromDisk) const
{
    if (!m_hIml || vKeys.empty() || m_iconSizeX <= 0 || m_iconSizeY <= 0)
        return QPixmap();
    // One cell for each key: three keys at 16 pixels make a strip 48 wide, with the third drawn at
    // x = 32.
    QImage strip(int(vKeys.size()) * m_iconSizeX, m_iconSizeY, QImage::Format_ARGB32_Premultiplied);
    if (strip.isNull())
        return QPixmap();
    const QColor back = TranslateColor(oBackColor);
    strip.fill(back.isValid() ? back : QColor(Qt::transparent));
    QPainter painter(&strip);
    for (size_t k = 0; k < vKeys.size(); ++k) {
        const QIcon icon = m_hIml->icon(ItemIndex(vKeys[k], bForceLoadFromDisk));
        // A key without an icon leaves its cell in the back colour, so later cells keep their
        // places.
        if (!icon.isNull())
            painter.drawPixmap(int(k) * m_iconSizeX, 0, icon.pixmap(m_hIml->iconSize(), 1.0));
    }
    painter.end();
    return BitmapToPicture(strip);
}

QPixmap cVBALSysImageList::IconToPicture(const QIcon& hIcon) const
{
    return hIcon.isNull() ? QPixmap() : hIcon.pixmap(QSize(m_iconSizeX, m_iconSizeY), 1.0);
}

QPixmap cVBALSysImageList::BitmapToPicture(const QImage& hBmp)
{
    return hBmp.isNull() ? QPixmap() : QPixmap::fromImage(hBmp);
}

QColor cVBALSysImageList::TranslateColor(const Colour& colour)
{
    // An invalid colour and a role outside the palette both give an invalid QColor, which callers
    // here replace with a default of their own. A role is looked up at each call, so it follows
    // palette changes.
    if (const QColor* direct = std::get_if<QColor>(&colour))
        return direct->isValid() ? direct->toRgb() : QColor();
    const QPalette::ColorRole role = std::get<QPalette::ColorRole>(colour);
    if (role < 0 || role >= QPalette::NColorRoles || role == QPalette::NoRole)
        return QColor();
    return QGuiApplication::palette().color(role);
}
