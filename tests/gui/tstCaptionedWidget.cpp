// A real window seen by the language object: its controls and their kinds, translated
// captions on the widgets, and the English section written from them.
#include "core/clsLanguages.h"
#include "gui/CaptionedWidget.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

// Builds a small window with placeholder captions and drives it through CaptionedWidget, which
// lists the controls and sets their captions by name. One test puts the fixture into a temporary
// home, lets clsLanguages change the widgets through the view, and reads the widgets back. Another
// goes on to write the file from the widgets and compares its bytes. frmTest keeps plain pointers
// to its controls, so a test can check a widget without asking the view. The view must also
// survive its window being deleted first.
class frmTest : public QWidget
{
    Q_OBJECT

public:
    frmTest()
    {
        auto* layout = new QVBoxLayout(this);
        lblTitle = add<QLabel>("lblTitle", layout);
        txtName = add<QLineEdit>("txtName", layout);
        cmdOK = add<QPushButton>("cmdOK", layout);
        chkLog = add<QCheckBox>("chkLog", layout);
        fraOptions = add<QGroupBox>("fraOptions", layout);
        tabMain = add<QTabWidget>("tabMain", layout);
        // The page has no parent until addTab hands it to the tab widget, so lblPage sits deeper
        // in the window than the other controls. It must be listed all the same, as the last one.
        auto* page = new QWidget;
        lblPage = new QLabel(QStringLiteral("on a page"), page);
        lblPage->setObjectName(QStringLiteral("lblPage"));
        tabMain->addTab(page, QStringLiteral("-"));
        tabMain->addTab(new QWidget, QStringLiteral("-"));
        // A caption that still reads "-" after a language change was not translated. txtName gets
        // no text and must stay empty throughout.
        lblTitle->setText(QStringLiteral("-"));
        cmdOK->setText(QStringLiteral("-"));
        chkLog->setText(QStringLiteral("-"));
        fraOptions->setTitle(QStringLiteral("-"));
        new QLabel(QStringLiteral("no name"), this); // not a control of the file
    }

    QLabel* lblTitle;
    QLineEdit* txtName;
    QPushButton* cmdOK;
    QCheckBox* chkLog;
    QGroupBox* fraOptions;
    QTabWidget* tabMain;
    QLabel* lblPage;

private:
    // The object name is the name a control is listed and captioned under; the constructor's last
    // label is made without this helper and stays out of the list. The window is the parent and
    // deletes the widget.
    template <class W>
    W* add(const char* name, QVBoxLayout* layout)
    {
        auto* widget = new W(this);
        widget->setObjectName(QLatin1String(name));
        layout->addWidget(widget);
        return widget;
    }
};

namespace {

QByteArray fixture()
{
    // An unreadable fixture gives an empty array, which shows up later as failed caption
    // comparisons.
    QFile file(QStringLiteral(TARVEX_FIXTURES_DIR "/localization/two-languages.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tstCaptionedWidget : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;

private slots:
    void init()
    {
        testsupport::ResetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
    }
    void cleanup()
    {
        // writesTheWindowsCaptions registers a loader that refers to a view on its own stack.
        // QtTest runs cleanup even after a failed comparison, so that loader is gone before the
        // next test.
        modLanguages::SetFormLoader(nullptr);
        m_home.reset();
    }

    void controlsAndTheirKinds()
    {
        frmTest window;
        CaptionedWidget view(&window);
        // The constructor gives the window itself no object name, so the expected name is that of
        // its class.
        QCOMPARE(view.windowName(), QByteArray("frmTest"));
        QByteArrayList seen;
        // Each control becomes name:kind:caption:tabs, so tabMain with its two pages reads
        // "tabMain:TabStrip::-,-". One comparison then covers the order as well as the contents.
        for (const modLanguages::ControlCaption& control : view.controls())
            seen << control.name + ':' + control.typeName + ':' + control.caption.toUtf8() + ':'
                    + control.tabs.join(',').toUtf8();
        QCOMPARE(seen,
            (QByteArrayList { "lblTitle:Label:-:", "txtName:QLineEdit::", "cmdOK:CommandButton:-:",
                "chkLog:CheckBox:-:", "fraOptions:Frame:-:", "tabMain:TabStrip::-,-", "lblPage:Label:on a page:" }));
    }

    void translatesTheWidgets()
    {
        testsupport::writeFile(m_home->path() / "localization.txt", fixture());
        frmTest window;
        CaptionedWidget view(&window);
        clsLanguages language;
        language.ChangeLanguage(view, "Deutsch");
        QCOMPARE(window.lblTitle->text(), QString::fromUtf8("Sicherungssätze"));
        QCOMPARE(window.cmdOK->text(), QStringLiteral("OK"));
        QCOMPARE(window.chkLog->text(), QString::fromUtf8("Protokoll führen"));
        QCOMPARE(window.fraOptions->title(), QStringLiteral("Optionen"));
        QCOMPARE(window.tabMain->tabText(0), QStringLiteral("Allgemein"));
        QCOMPARE(window.tabMain->tabText(1), QStringLiteral("Zeitplan"));
        QCOMPARE(window.lblPage->text(), QStringLiteral("Auf der ersten Seite"));
        QCOMPARE(window.txtName->text(), QString());
    }

    void writesTheWindowsCaptions()
    {
        const QByteArray original = fixture();
        testsupport::writeFile(m_home->path() / "localization.txt", original);
        frmTest window;
        CaptionedWidget view(&window);
        // Only the first form name yields a window, so the captions written come from this one
        // view.
        modLanguages::SetFormLoader(
            [&view](const QByteArray& name) { return name == modLanguages::kFormNames[0] ? &view : nullptr; });
        clsLanguages language;
        language.setMessage("msgDone", "-");
        language.ChangeLanguage(view, "English");
        QCOMPARE(window.chkLog->text(), QStringLiteral("Keep a log"));
        language.makeLocalizationFile();
        QFile written(QString::fromStdString((m_home->path() / "localization.txt").string()));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // English comes first in the fixture, so the expected file is everything before the
        // "<Deutsch>" mark, byte for byte.
        QCOMPARE(written.readAll(), original.left(original.indexOf("<Deutsch>")));
    }

    void aClosedWindowHasNoControls()
    {
        // On the heap, because the window has to die while the view still exists.
        auto* window = new frmTest;
        CaptionedWidget view(window);
        delete window;
        QVERIFY(view.controls().empty());
        QCOMPARE(view.windowName(), QByteArray());
        view.setCaption("lblTitle", "x"); // nothing to set, nothing breaks
        view.setTabCaption("tabMain", 1, "x");
    }
};

QTEST_MAIN(tstCaptionedWidget)
#include "tstCaptionedWidget.moc"
