/*
 * Builds the About box on demand and fills it from the program's version information. The
 * constructor lays out labels whose values are still empty, Form_Load() puts in the texts, and
 * only then is the size fixed. The static functions reach the one instance through s_window.
 * Escape and the close box both end in closeEvent(), which hands the box back to s_window for
 * unloading, so a pointer to it must not be kept.
 */
#include "frmAbout.h"

#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

gui::SingleWindow<frmAbout> s_window;

constexpr int kWidth = 360;
// At 1440 twips and 96 pixels to the inch, 15 twips make a pixel: 1035 / 15 = 69.
constexpr int kPictureHeight = 69; // 1035 twips

// The banner across the top: the product name on a blue gradient.
QPixmap banner(const QFont& font)
{
    QPixmap picture(kWidth, kPictureHeight);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, kWidth, kPictureHeight);
    gradient.setColorAt(0, QColor(0x1b, 0x3a, 0x6b));
    gradient.setColorAt(1, QColor(0x5d, 0x8f, 0xd0));
    // A new pixmap starts with undefined contents, so the fill has to cover all of it before the
    // text is drawn.
    painter.fillRect(picture.rect(), gradient);
    QFont title = font;
    title.setBold(true);
    title.setItalic(true);
    title.setPixelSize(kPictureHeight / 2);
    painter.setFont(title);
    painter.setPen(QColor(255, 255, 255, 200));
    painter.drawText(picture.rect().adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
        modQuillon::Version().ProductName);
    return picture;
}

QLabel* label(const char* name, QWidget* parent, const QString& text = QString())
{
    auto* l = namedcontrols::makeLabel(QString::fromLatin1(name), text, parent, false);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

} // namespace

frmAbout* frmAbout::instance()
{
    return s_window.instance([] { return new frmAbout; });
}

frmAbout* frmAbout::loaded()
{
    return s_window.loaded();
}

void frmAbout::unload()
{
    s_window.unload();
}

void frmAbout::ShowModeless()
{
    frmAbout* window = instance();
    window->show();
    window->raise();
    window->activateWindow();
}

void frmAbout::ShowModal()
{
    // Asks loaded() rather than instance(), so that the test itself does not create the box.
    if (loaded() && loaded()->isVisible())
        return;
    frmAbout* window = instance();
    window->setWindowModality(Qt::ApplicationModal);
    // Blocks until the box is closed. By then closeEvent() has unloaded it, so window must not be
    // used afterwards.
    window->exec();
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);

    Picture1 = label("Picture1", this);
    Picture1->setPixmap(banner(font()));
    Picture1->setFixedSize(kWidth, kPictureHeight);
    Label1 = label("Label1", this);
    QFont big = Label1->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    Label1->setFont(big);
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = label("Label2", this, QStringLiteral("Version:"));
    lblVersion = label("lblVersion", this);
    Label3 = label("Label3", this, QStringLiteral("Owned By:"));
    lblCompany = label("lblCompany", this);
    Label4 = label("Label4", this, QStringLiteral("Website:"));
    lblWebsite = label("lblWebsite", this);

    auto* rows = new QGridLayout;
    rows->setContentsMargins(16, 0, 16, 0);
    rows->addWidget(Label2, 0, 0);
    rows->addWidget(lblVersion, 0, 1);
    rows->addWidget(Label3, 1, 0);
    rows->addWidget(lblCompany, 1, 1);
    rows->addWidget(Label4, 2, 0);
    rows->addWidget(lblWebsite, 2, 1);
    rows->setColumnStretch(1, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 16);
    main->addWidget(Picture1);
    main->addWidget(Label1);
    main->addLayout(rows);

    // The texts must be in place before sizeHint() is taken, or the fixed size would be that of
    // empty labels.
    Form_Load();
    setFixedSize(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmAbout::Form_Load()
{
    const modQuillon::VersionInfo& info = modQuillon::Version();
    setWindowTitle(QStringLiteral("About ") + modQuillon::BrandingProduct);
    Label1->setText(info.ProductName);
    lblCompany->setText(info.CompanyName);
    // The numbers are not padded: major 3 and minor 7 read "3.7".
    lblVersion->setText(QString::number(info.Major) + u'.' + QString::number(info.Minor));
    lblWebsite->setText(info.Comments);
    if (modQuillon::SkinEnabled) {
        modErrHandler::Guard("modSkin.SkinForm(form)", { ErrArg::object(QStringLiteral("Form")) },
            [&] { modSkin::SkinForm(this); });
    }
}

// Goes through close() so that Escape, too, reaches closeEvent() and unloads the box.
void frmAbout::reject()
{
    close();
}

void frmAbout::closeEvent(QCloseEvent* event)
{
    // The base class's closeEvent() is not called: it would call reject(), which here calls
    // close() again.
    event->accept();
    s_window.unload(this);
}
