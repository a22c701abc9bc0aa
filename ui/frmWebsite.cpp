#include "frmWebsite.h"

#include "gui/singlewindow.h"
#include "webmodule.h"
#include "websitelayout.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <QWebEngineView>

QT_BEGIN_NAMESPACE
// Qt's own setter of the context that every later context shares with (exported by Qt Gui).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

using namespace websitelayout;

namespace {

gui::SingleWindow<frmWebsite> s_window;
QString s_site;
std::function<void(QWidget*)> s_prepare;

// Design positions are in twips; widgets are placed in pixels.
constexpr int px(int twips)
{
    return twips / kTwipsPerPixel;
}

QPushButton* button(const char* name, const QString& text, const QString& toolTip, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(toolTip);
    return b;
}

} // namespace

frmWebsite* frmWebsite::instance()
{
    return s_window.instance([] { return new frmWebsite; });
}

frmWebsite* frmWebsite::loaded()
{
    return s_window.loaded();
}

void frmWebsite::unload()
{
    s_window.unload();
}

void frmWebsite::SetStart(const QString& site, std::function<void(QWidget*)> prepare)
{
    s_site = site;
    s_prepare = std::move(prepare);
}

frmWebsite::frmWebsite(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmWebsite"));

    frmBrowser = new QGroupBox(QStringLiteral("Browser"), this);
    frmBrowser->setObjectName(QStringLiteral("frmBrowser"));
    QFont frameFont(QStringLiteral("Verdana"));
    frameFont.setPointSizeF(8.25);
    frameFont.setBold(true);
    frmBrowser->setFont(frameFont);
    frmBrowser->move(0, 0);

    Label5 = new QLabel(QStringLiteral("URL:"), frmBrowser);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(px(120), px(300), px(1215), px(255));
    Text1 = new QLineEdit(frmBrowser);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->move(px(kAddressLeft), px(kAddressTop));
    Command3 = button("Command3", QStringLiteral("Go"), QStringLiteral("browse the entered url"), frmBrowser);
    Command3->move(0, px(kAddressTop));
    Command3->resize(px(kGoWidth), px(kAddressHeight));
    Command4 = button("Command4", QStringLiteral("Back"), QStringLiteral("back"), frmBrowser);
    Command5 = button("Command5", QStringLiteral("Forward"), QStringLiteral("forward"), frmBrowser);
    Command6 = button("Command6", QStringLiteral("Stop"), QStringLiteral("stop"), frmBrowser);
    Command7 = button("Command7", QStringLiteral("Refresh"), QStringLiteral("refresh"), frmBrowser);
    int left = 540;
    for (QPushButton* b : { Command4, Command5, Command6, Command7 }) {
        b->setGeometry(px(left), px(600), px(1000), px(435));
        left += 1080;
    }
    WebBrowser1 = new QWebEngineView(frmBrowser);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->move(px(kBrowserLeft), px(kBrowserTop));
    // The frame's font is for its title only.
    QFont plain = font();
    plain.setFamily(plain.family()); // each property set, so none is taken from the frame
    plain.setPointSizeF(plain.pointSizeF());
    plain.setBold(false);
    for (QWidget* child : frmBrowser->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setFont(plain);
    // The label's design box reaches under the address box: the box lies above it.
    Text1->raise();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(px(kStatusHeight));
    Panel1 = new QLabel(StatusBar1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    StatusBar1->addWidget(Panel1);

    connect(Text1, &QLineEdit::returnPressed, this, &frmWebsite::Command3_Click);
    connect(Command3, &QPushButton::clicked, this, &frmWebsite::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmWebsite::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmWebsite::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &frmWebsite::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &frmWebsite::Command7_Click);
    connect(WebBrowser1, &QWebEngineView::loadFinished, this, &frmWebsite::WebBrowser1_DownloadComplete);
    connect(WebBrowser1->page(), &QWebEnginePage::linkHovered, this, &frmWebsite::WebBrowser1_StatusTextChange);

    resize(800, 600);
    Form_Load();
}

void frmWebsite::Form_Load()
{
    Panel2 = new QLabel(StatusBar1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    StatusBar1->addWidget(Panel2);
    setWindowTitle(s_site);
    if (s_prepare)
        s_prepare(this);
    Navigate(s_site);
    setWindowState(windowState() | Qt::WindowMaximized);
    ResizeControls();
}

// Goes to an address as typed: a bare host name is taken as a web address, a local path
// as a file; an empty or unreadable address changes nothing.
void frmWebsite::Navigate(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (url.isValid())
        WebBrowser1->setUrl(url);
}

void frmWebsite::ResizeControls()
{
    const QRect outer = frameGeometry();
    const int S = StatusBar1->height() * kTwipsPerPixel;
    const Sizes s = Arrange(outer.width() * kTwipsPerPixel, outer.height() * kTwipsPerPixel, S);
    Panel1->setFixedWidth(px(s.panel1));
    Panel2->setFixedWidth(px(s.panel2));
    frmBrowser->resize(px(s.frameWidth), px(s.frameHeight));
    Text1->resize(px(s.addressWidth), px(kAddressHeight));
    Command3->move(px(s.goLeft), Command3->y());
    WebBrowser1->resize(px(s.browserWidth), px(s.browserHeight));
    StatusBar1->setGeometry(0, height() - StatusBar1->height(), width(), StatusBar1->height());
    StatusBar1->raise();
}

void frmWebsite::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResizeControls();
}

void frmWebsite::closeEvent(QCloseEvent* event)
{
    event->accept();
    s_window.unload(this);
}

void frmWebsite::Command3_Click()
{
    Navigate(Text1->text());
}

void frmWebsite::Command4_Click()
{
    WebBrowser1->back();
}

void frmWebsite::Command5_Click()
{
    WebBrowser1->forward();
}

void frmWebsite::Command6_Click()
{
    WebBrowser1->stop();
}

void frmWebsite::Command7_Click()
{
    WebBrowser1->reload();
}

void frmWebsite::WebBrowser1_StatusTextChange(const QString& Text)
{
    Panel1->setText(Text);
}

void frmWebsite::WebBrowser1_DownloadComplete()
{
    Text1->setText(WebBrowser1->url().toString());
    setWindowTitle(WebBrowser1->title());
}

namespace {

// The web engine draws through contexts shared with one global context, which Qt makes at
// the application's start only when asked to. The program does not ask, so that the idle
// program does not load the OpenGL driver; the module makes that context before the first
// web view, as the engine would have done had it been loaded at the start.
void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The module's entry: the program loads it with QPluginLoader and asks it for the window.
class WebWindowPlugin : public QObject, public WebWindowModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebWindowModule_iid)
    Q_INTERFACES(WebWindowModule)

public:
    QWidget* window(const QString& site, const std::function<void(QWidget*)>& prepare) override
    {
        ensureShareContext();
        frmWebsite::SetStart(site, prepare);
        return frmWebsite::instance();
    }
};

} // namespace

#include "frmWebsite.moc"
