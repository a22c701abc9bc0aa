/*
 * Builds the schedule page in code and keeps its controls in step: the scheduler box governs the
 * pickers and the repeat box, the repeat box governs the three options, and the chosen option
 * decides which day list shows. The controls themselves hold the values; state() reads them into a
 * PageState and setState() writes one back, both going by row position in the day lists. The
 * constructor leaves those lists empty, so FillDayLists() has to run once before setState(), or
 * the ticks have no rows to land on.
 */
#include "SchedulePage.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Without a node nothing happens.
void flipTick(QTreeWidgetItem* node)
{
    if (node)
        node->setCheckState(0, node->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace

SchedulePage::SchedulePage(Variant variant, QWidget* parent) : QWidget(parent), m_variant(variant)
{
    setObjectName(QStringLiteral("pctStep6"));
    SkinLabel1 = new QLabel(QStringLiteral(
                                "You can have the program perform a backup at scheduled intervals by using the "
                                "scheduler (you must leave this program running to use the scheduler, but it "
                                "may be minimized to the system tray)"),
        this);
    SkinLabel1->setObjectName(QStringLiteral("SkinLabel1"));
    SkinLabel1->setWordWrap(true);
    chkScheduler = new QCheckBox(QStringLiteral("Enable Scheduler"), this);
    chkScheduler->setObjectName(QStringLiteral("chkScheduler"));
    SkinLabel12 = new QLabel(QStringLiteral("Start:"), this);
    SkinLabel12->setObjectName(QStringLiteral("SkinLabel12"));
    dtDate = new QDateEdit(this);
    dtDate->setObjectName(QStringLiteral("dtDate"));
    dtDate->setCalendarPopup(true);
    dtDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtTime = new QTimeEdit(this);
    dtTime->setObjectName(QStringLiteral("dtTime"));
    dtTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    dtDate->setEnabled(false); // the pickers follow chkScheduler from the start
    dtTime->setEnabled(false);
    chkRepeat = new QCheckBox(QStringLiteral("Run Schedule"), this);
    chkRepeat->setObjectName(QStringLiteral("chkRepeat"));
    frRepeat = new QGroupBox(this);
    frRepeat->setObjectName(QStringLiteral("frRepeat"));
    // The order matters: a button's index is what state() returns as page.kind, and
    // schedule::Weekly and schedule::Monthly index the same array.
    const char* const captions[] = { "Daily", "Weekly", "Monthly" };
    for (int i = 0; i < 3; ++i) {
        optRepeat[i] = new QRadioButton(QString::fromLatin1(captions[i]), frRepeat);
        optRepeat[i]->setObjectName(QStringLiteral("optRepeat_%1").arg(i));
        optRepeat[i]->setEnabled(false);
    }
    // Ticked before the handlers are connected, so none runs; Daily needs no day list, which fits
    // both lists starting hidden.
    optRepeat[0]->setChecked(true);
    tvScheduleWeek = makeDayList(QStringLiteral("tvScheduleWeek"));
    tvScheduleMonth = makeDayList(QStringLiteral("tvScheduleMonth"));
    for (int i = 0; i < 3; ++i) {
        // Changing the choice fires toggled twice, once for the button going off and once for the
        // one going on; only the latter picks the list.
        connect(optRepeat[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optRepeat_Click(i);
        });
    }

    auto* options = new QVBoxLayout;
    for (QRadioButton* option : optRepeat)
        options->addWidget(option);
    options->addStretch();
    auto* repeatLayout = new QHBoxLayout(frRepeat);
    repeatLayout->addLayout(options);
    repeatLayout->addWidget(tvScheduleWeek, 1);
    repeatLayout->addWidget(tvScheduleMonth, 1);
    repeatLayout->addStretch();

    auto* start = new QHBoxLayout;
    start->addWidget(SkinLabel12);
    start->addWidget(dtDate);
    start->addWidget(dtTime);
    start->addStretch();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(SkinLabel1);
    page->addWidget(chkScheduler);
    page->addLayout(start);
    page->addWidget(chkRepeat);
    page->addWidget(frRepeat, 1);

    connect(chkScheduler, &QCheckBox::toggled, this, &SchedulePage::chkScheduler_Click);
    connect(chkRepeat, &QCheckBox::toggled, this, &SchedulePage::chkRepeat_Click);
    // Only the wizard flips ticks from row clicks. In the settings dialog Qt already toggles the
    // box, and a flip here as well would undo a click on it.
    if (m_variant == Variant::Wizard) {
        connect(tvScheduleWeek, &QTreeWidget::itemClicked, this, &SchedulePage::tvScheduleWeek_NodeClick);
        connect(tvScheduleMonth, &QTreeWidget::itemClicked, this, &SchedulePage::tvScheduleMonth_NodeClick);
    }
}

// Needs frRepeat to exist, as the list becomes its child. It starts hidden until Weekly or Monthly
// is chosen.
QTreeWidget* SchedulePage::makeDayList(const QString& name)
{
    auto* list = new QTreeWidget(frRepeat);
    list->setObjectName(name);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setColumnCount(1);
    list->setMaximumWidth(240);
    list->hide();
    return list;
}

void SchedulePage::FillDayLists()
{
    // In the wizard a click on the row flips the tick, so the box itself takes no clicks.
    const Qt::ItemFlags flags = m_variant == Variant::Wizard
        ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
        : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // The row order is the order of page.week, and kWeekTexts must run parallel to kWeekKeys. Rows
    // are appended, so a second call would double them.
    for (size_t i = 0; i < schedule::kWeekKeys.size(); ++i) {
        auto* node = new QTreeWidgetItem(tvScheduleWeek, { QString::fromLatin1(schedule::kWeekTexts[i]) });
        node->setData(0, Qt::UserRole, QByteArray(schedule::kWeekKeys[i]));
        node->setFlags(flags);
        node->setCheckState(0, Qt::Unchecked);
    }
    // Day n lands in row n - 1, so day 31 is row 30 and page.month[30].
    for (int day = 1; day <= 31; ++day) {
        auto* node = new QTreeWidgetItem(tvScheduleMonth, { QString::number(day) });
        node->setFlags(flags);
        node->setCheckState(0, Qt::Unchecked);
    }
}

schedule::PageState SchedulePage::state() const
{
    schedule::PageState page;
    page.scheduler = chkScheduler->isChecked();
    page.date = dtDate->date();
    page.time = dtTime->time();
    page.repeat = chkRepeat->isChecked();
    // The buttons share a parent and so exclude each other: at most one is ticked, and the search
    // can stop there. Monthly ticked gives kind 2.
    for (int i = 0; i < 3; ++i) {
        if (optRepeat[i]->isChecked()) {
            page.kind = int16_t(i);
            break;
        }
    }
    // Bounded by the rows present as well as by the array, so an unfilled list leaves page.week at
    // its defaults.
    for (int i = 0; i < tvScheduleWeek->topLevelItemCount() && i < 7; ++i)
        page.week[size_t(i)] = tvScheduleWeek->topLevelItem(i)->checkState(0) == Qt::Checked;
    for (int i = 0; i < tvScheduleMonth->topLevelItemCount() && i < 31; ++i)
        page.month[size_t(i)] = tvScheduleMonth->topLevelItem(i)->checkState(0) == Qt::Checked;
    return page;
}

// Handlers run through the toggled signals, which fire only on a change: a box already in the
// wanted state triggers nothing.
void SchedulePage::setState(const schedule::PageState& page)
{
    chkScheduler->setChecked(page.scheduler);
    dtDate->setDate(page.date);
    dtTime->setTime(page.time);
    chkRepeat->setChecked(page.repeat);
    // A kind outside 0 to 2 keeps the option chosen so far. Ticking one button unticks its
    // siblings.
    if (page.kind >= 0 && page.kind < 3)
        optRepeat[page.kind]->setChecked(true);
    for (int i = 0; i < tvScheduleWeek->topLevelItemCount() && i < 7; ++i)
        tvScheduleWeek->topLevelItem(i)->setCheckState(0, page.week[size_t(i)] ? Qt::Checked : Qt::Unchecked);
    for (int i = 0; i < tvScheduleMonth->topLevelItemCount() && i < 31; ++i)
        tvScheduleMonth->topLevelItem(i)->setCheckState(0, page.month[size_t(i)] ? Qt::Checked : Qt::Unchecked);
}

void SchedulePage::chkScheduler_Click()
{
    const bool on = chkScheduler->isChecked();
    dtDate->setEnabled(on);
    dtTime->setEnabled(on);
    chkRepeat->setEnabled(on);
    if (on) {
        // chkRepeat itself has not changed and sends no signal, so its handler is called directly
        // to bring back the options and the matching list.
        chkRepeat_Click();
        return;
    }
    // The repeat tick, the chosen option and the day ticks stay as they are, so switching the
    // scheduler on again restores the same view.
    for (QRadioButton* option : optRepeat)
        option->setEnabled(false);
    tvScheduleWeek->hide();
    tvScheduleMonth->hide();
}

void SchedulePage::chkRepeat_Click()
{
    const bool on = chkRepeat->isChecked();
    for (QRadioButton* option : optRepeat)
        option->setEnabled(on);
    // A list shows only with repeat on and its own option ticked; the options exclude each other,
    // so both lists never show together.
    tvScheduleWeek->setVisible(on && optRepeat[schedule::Weekly]->isChecked());
    tvScheduleMonth->setVisible(on && optRepeat[schedule::Monthly]->isChecked());
}

// Hides both lists first, so going from Weekly to Monthly swaps them and Daily leaves neither.
void SchedulePage::optRepeat_Click(int Index)
{
    tvScheduleWeek->hide();
    tvScheduleMonth->hide();
    if (Index == schedule::Weekly)
        tvScheduleWeek->show();
    else if (Index == schedule::Monthly)
        tvScheduleMonth->show();
}

void SchedulePage::tvScheduleWeek_NodeClick(QTreeWidgetItem* Node)
{
    flipTick(Node);
}

void SchedulePage::tvScheduleMonth_NodeClick(QTreeWidgetItem* Node)
{
    flipTick(Node);
}
