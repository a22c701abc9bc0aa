// Dialogs and tool windows appear over the window they belong to, wholly inside the work
// area of its screen.

#include "gui/gui.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QtTest>

// Shows a dialog or a tool window over a main window and checks where it lands. The test only
// gives it a size, so the position has to come from what initGui sets up. Each data row names the
// owner's rectangle, how the window is tied to it and which of three places is expected. Whatever
// the place, the whole frame must lie in the available area of the screen.
class tstPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void initTestCase() { QVERIFY(gui::initGui()); }
    void overTheOwnerInsideTheWorkArea_data();
    void overTheOwnerInsideTheWorkArea();
};

void tstPlacement::overTheOwnerInsideTheWorkArea_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("parented");   // false: the owner is only the active window
    QTest::addColumn<bool>("toolWindow"); // a plain window, not a dialog
    QTest::addColumn<int>("where");       // 0 centred on the owner, 1 in the right bottom corner, 2 in the left top
    // Centred, 200x100 over 400x300 at 40,60 starts near 140,160, leaving window frames aside.
    QTest::newRow("dialog over its parent") << QRect(40, 60, 400, 300) << QSize(200, 100) << true << false << 0;
    QTest::newRow("dialog over the active window") << QRect(40, 60, 400, 300) << QSize(200, 100) << false << false << 0;
    QTest::newRow("tool window over its parent") << QRect(300, 200, 400, 300) << QSize(200, 100) << true << true << 0;
    // Centring would put the window at 3050,3050, so on a smaller screen it is pushed back until
    // the bottom right corners meet.
    QTest::newRow("owner beyond the right bottom edge")
        << QRect(3000, 3000, 400, 300) << QSize(300, 200) << true << true << 1;
    // Centring would give -200,-130, so both axes are held at the area's top left.
    QTest::newRow("owner partly off the left top")
        << QRect(-300, -200, 400, 300) << QSize(200, 160) << false << false << 2;
}

void tstPlacement::overTheOwnerInsideTheWorkArea()
{
    QFETCH(QRect, owner);
    QFETCH(QSize, size);
    QFETCH(bool, parented);
    QFETCH(bool, toolWindow);
    QFETCH(int, where);
    QMainWindow main; // a main window keeps its own place
    main.setGeometry(owner);
    main.show();
    main.activateWindow();
    // Activation is asynchronous, and the rows without a parent find their owner only as the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Declared after main, so it is destroyed first and a parented window is not deleted twice.
    std::unique_ptr<QWidget> window;
    if (toolWindow)
        window = std::make_unique<QWidget>(parented ? &main : nullptr, Qt::Window);
    else
        window = std::make_unique<QDialog>(parented ? &main : nullptr);
    window->resize(size);
    window->show();
    const QRect area = window->screen()->availableGeometry();
    // Read straight after show(), so the placing must be finished by then. The frame counts, title
    // bar included.
    const QRect placed = window->frameGeometry();
    const QString shown = QStringLiteral("%1,%2 %3x%4 in %5x%6")
                              .arg(placed.x())
                              .arg(placed.y())
                              .arg(placed.width())
                              .arg(placed.height())
                              .arg(area.width())
                              .arg(area.height());
    QVERIFY2(area.contains(placed), qPrintable(shown));
    // Centres are whole pixels, so a little rounding on each axis is allowed.
    if (where == 0)
        QVERIFY2((placed.center() - main.frameGeometry().center()).manhattanLength() <= 2, qPrintable(shown));
    else if (where == 1)
        QVERIFY2(placed.bottomRight() == area.bottomRight(), qPrintable(shown));
    else
        QVERIFY2(placed.topLeft() == area.topLeft(), qPrintable(shown));
}

QTEST_MAIN(tstPlacement)
#include "tstPlacement.moc"
