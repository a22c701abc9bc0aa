// Every window of the program offscreen, page by page: no visible label, button or list
// column is narrower than its text. Each window's picture goes to the build folder's
// screenshots.

#include "app/frmStillRunning.h"
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "editors/SchedulePage.h"
#include "editors/frmAddFTP.h"
#include "editors/frmEmailAdd.h"
#include "editors/frmLanAdd.h"
#include "editors/frmSettings.h"
#include "editors/frmTimeStampSettings.h"
#include "editors/frmWizard.h"
#include "engine/frmDecrypt.h"
#include "engine/frmExtract.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/screenshot.h"
#include "ui/frmAbout.h"
#include "ui/frmPrefs2.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <functional>

namespace {

// The double ampersand is parked as \x01 before the single ones go, or it would vanish with them.
// "Save && &Close" becomes "Save & Close", which is what the screen shows and what has to be
// measured.
QString shownText(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Measures line by line, as horizontalAdvance takes no account of line breaks. Empty text splits
// into one empty line and gives 0.
int widest(const QFontMetrics& metrics, const QString& text)
{
    int width = 0;
    for (const QString& line : text.split(u'\n'))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// The room a button's text and icon need, within the button's own frame.
int buttonNeeds(const QAbstractButton* button)
{
    const QStyle* style = button->style();
    int needs = widest(button->fontMetrics(), shownText(button->text()));
    const auto* tool = qobject_cast<const QToolButton*>(button);
    // Text under the icon shares its width, so the larger of the two counts. Beside the icon they
    // add up, with 4 pixels for the gap.
    if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
        needs = std::max(needs, button->iconSize().width()); // the text below the icon
    else if (!button->icon().isNull())
        needs += button->iconSize().width() + 4;
    // Check boxes and radio buttons draw their indicator and a gap beside the text. The sizes come
    // from the button's own style, so the sum follows the platform the test runs on.
    if (qobject_cast<const QCheckBox*>(button))
        needs += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    else if (qobject_cast<const QRadioButton*>(button))
        needs += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button)
            + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
    else
        needs += 4; // the push button's frame
    return needs;
}

// What of window is narrower than its text, by object name (or text).
QStringList tooNarrow(QWidget* window)
{
    QStringList found;
    // Yields for example "cmdOK in frmMain", or the quoted text where the widget has no object
    // name.
    const auto name = [](const QWidget* w, const QString& text) {
        return (w->objectName().isEmpty() ? QStringLiteral("\"%1\"").arg(text) : w->objectName())
            + QStringLiteral(" in ") + w->window()->objectName();
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // isVisibleTo(window) leaves out what sits on a hidden page, which look() reaches when
        // that page is turned up. Wrapped, rich and picture labels are skipped because a plain
        // text width says nothing about the room they need.
        if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()
            || Qt::mightBeRichText(label->text()))
            continue;
        const QString text = shownText(label->text());
        // Compares the room inside frame, margins and indent, with one pixel of tolerance. Qt's
        // default indent is -1, which adds a pixel: a 98 pixel label with no frame or margin
        // passes for a 100 pixel text (99 < 99 is false), 97 does not. The message prints the full
        // label width, not this inner room.
        if (label->contentsRect().width() - 2 * label->margin() - label->indent()
            < widest(label->fontMetrics(), text) - 1)
            found << name(label, text)
                    + QStringLiteral(": %1 < %2").arg(label->width()).arg(widest(label->fontMetrics(), text));
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // Buttons sitting directly in a tab bar belong to the bar, not to the window's own layout.
        if (!button->isVisibleTo(window) || button->text().isEmpty() || qobject_cast<QTabBar*>(button->parentWidget()))
            continue;
        if (button->width() < buttonNeeds(button))
            found << name(button, button->text())
                    + QStringLiteral(": %1 < %2").arg(button->width()).arg(buttonNeeds(button));
    }
    // QTreeWidget derives from QTreeView, so the item lists are found here as well.
    for (QTreeView* view : window->findChildren<QTreeView*>()) {
        const QHeaderView* header = view->header();
        if (!view->isVisibleTo(window) || header->isHidden())
            continue;
        for (int column = 0; column < header->count(); ++column) {
            const QString text = view->model()->headerData(column, Qt::Horizontal).toString();
            // A column hidden or set to zero width is out of sight on purpose and has no title to
            // cut off.
            if (header->isSectionHidden(column) || header->sectionSize(column) == 0 || text.isEmpty())
                continue;
            // The 8 pixels stand for the space around the title: a title of 60 pixels needs a
            // section of 68.
            const int needs = header->fontMetrics().horizontalAdvance(text) + 8;
            if (header->sectionSize(column) < needs)
                found << name(view, text)
                        + QStringLiteral(" column \"%1\": %2 < %3")
                              .arg(text)
                              .arg(header->sectionSize(column))
                              .arg(needs);
        }
    }
    return found;
}

// Laying out an outer widget can post new layout requests for the inner ones, so one round may
// leave sizes half done; three rounds let them work through. The null receiver delivers the
// requests of every widget, which is why window itself isn't needed.
void settle(QWidget* window)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    Q_UNUSED(window);
}

} // namespace

// Each data row of windows() opens one window in a fresh home, passes its pages through look() and
// fails at the end with the whole list of findings.
class tstLayout : public QObject
{
    Q_OBJECT

private:
    // Registered with the editors for the whole run and taken out again in cleanupTestCase, before
    // this object is destroyed.
    testsupport::FakeEditorHost m_host;
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    // Gathered over all pages of a window, so that one run names every narrow widget instead of
    // stopping at the first.
    QStringList m_failures;

    // Checks window as shown, keeps its picture, and notes what is too narrow.
    void look(QWidget* window, const QString& picture)
    {
        // Sizes are read and the picture is taken after this, so both show the finished layout.
        settle(window);
        testsupport::saveScreenshot(window, picture);
        m_failures << tooNarrow(window);
    }

    // Puts the fixture set into the current home and fills the globals straight from the reader's
    // result. It needs the home made by init() and must run before the window that shows the set
    // is opened.
    void loadSet()
    {
        const QByteArray text = testsupport::readFile(TARVEX_FIXTURES_DIR "/editors/settings/Docs.sbd");
        testsupport::writeFile(setfile::SetFilePath("Docs"), text);
        const setreader::LoadedSet set = setreader::ReadSet("Docs", text);
        CurrentSet = set.record;
        CurrentSetText = set.text;
        globalfiles = set.files;
        globalVersions = set.versions;
    }

private slots:
    void initTestCase()
    {
        modQuillon::InitBranding();
        AppTitle = modQuillon::AppTitleText();
        editors::setHost(&m_host);
    }
    void cleanupTestCase() { editors::setHost(nullptr); }
    void init()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        apptest::resetGlobals();
        // Follows resetGlobals(), so this value stands whatever the reset puts there.
        modQuillon::SkinEnabled = false;
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_failures.clear();
    }
    void cleanup()
    {
        // Windows close first, while the scripted message box and the temporary home still exist
        // for anything their closing asks of them.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
        apptest::unloadWindows();
        m_msgBox.reset();
        m_home.reset();
    }

    void windows_data();
    void windows();
};

void tstLayout::windows_data()
{
    QTest::addColumn<QString>("window");
    // A name added here needs its own branch in windows(), which picks the way to open each window
    // by this text.
    for (const char* name : { "frmMain", "frmWizard", "frmSettings", "frmAddFTP", "frmEmailAdd", "frmLanAdd",
             "frmTimeStampSettings", "frmPrefs2", "frmAbout", "frmExtract", "frmDecrypt", "frmStillRunning" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tstLayout::windows()
{
    QFETCH(QString, window);
    if (window == "frmMain") {
        loadSet();
        frmMain* main = frmMain::instance();
        QVERIFY(main->Form_Load());
        main->showAfterLoad();
        look(main, window);
    } else if (window == "frmWizard") {
        frmWizard* wizard = frmWizard::instance();
        wizard->show();
        QWidget* const pages[] = { wizard->pctStep1, wizard->pctStep2, wizard->pctStep3, wizard->pctStep4,
            wizard->pctStep5, wizard->pctStep6, wizard->pctStep7 };
        for (int i = 0; i < 7; ++i) {
            // One page at a time is shown, since tooNarrow() skips hidden widgets and the picture
            // should hold a single step. The picture numbers start at 1, the array at 0.
            for (QWidget* page : pages)
                page->setVisible(page == pages[i]);
            look(wizard, QStringLiteral("frmWizard-step%1").arg(i + 1));
        }
    } else if (window == "frmSettings") {
        loadSet();
        frmSettings* settings = frmSettings::Open();
        QVERIFY(settings);
        for (int tab = 0; tab < settings->TSMenu->count(); ++tab) {
            settings->TSMenu->setCurrentIndex(tab);
            look(settings, QStringLiteral("frmSettings-tab%1").arg(tab + 1));
        }
    } else if (window == "frmAddFTP" || window == "frmEmailAdd" || window == "frmLanAdd") {
        // The three destination dialogs work for a caller, so the wizard is opened and handed over
        // before the dialog is shown.
        frmWizard* wizard = frmWizard::instance();
        wizard->show();
        QWidget* dialog = nullptr;
        if (window == "frmAddFTP") {
            frmAddFTP::SetCaller(wizard);
            dialog = frmAddFTP::instance();
        } else if (window == "frmEmailAdd") {
            frmEmailAdd::SetCaller(wizard);
            dialog = frmEmailAdd::instance();
        } else {
            frmLanAdd::SetCaller(wizard);
            dialog = frmLanAdd::instance();
        }
        dialog->show();
        look(dialog, window);
    } else if (window == "frmTimeStampSettings") {
        frmWizard* wizard = frmWizard::instance();
        frmTimeStampSettings::frmParent = wizard;
        frmTimeStampSettings* dialog = frmTimeStampSettings::instance();
        dialog->show();
        look(dialog, window);
    } else if (window == "frmPrefs2") {
        frmPrefs2::ShowModeless();
        look(frmPrefs2::loaded(), window);
    } else if (window == "frmAbout") {
        frmAbout::ShowModeless();
        look(frmAbout::loaded(), window);
    } else if (window == "frmExtract") {
        frmExtract::instance().show();
        look(&frmExtract::instance(), window);
    } else if (window == "frmDecrypt") {
        frmDecrypt::instance().show();
        look(&frmDecrypt::instance(), window);
    } else if (window == "frmStillRunning") {
        frmStillRunning* notice = frmStillRunning::instance();
        // QVERIFY leaves the function on failure, so a null notice is reported and not
        // dereferenced.
        QVERIFY(notice);
        notice->show();
        look(notice, window);
    }
    // Judged once after the last page, with one finding per line in the failure message.
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(u'\n')));
}

QTEST_MAIN(tstLayout)
#include "tstLayout.moc"
