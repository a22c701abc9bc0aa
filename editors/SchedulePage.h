#pragma once

#include "schedule.h"

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The schedule page (pctStep6) of the backup-set editors: switch, start date and time,
// repeat daily, weekly on ticked weekdays or monthly on ticked days. The handlers run on
// the user's clicks and equally when code sets a value. In the wizard a click on a day's
// row flips its tick; in the settings dialog only the tick box does.
class SchedulePage : public QWidget
{
    Q_OBJECT

public:
    enum class Variant { Wizard, Settings };
    SchedulePage(Variant variant, QWidget* parent);

    QLabel* SkinLabel1 = nullptr;
    QCheckBox* chkScheduler = nullptr;
    QLabel* SkinLabel12 = nullptr;
    QDateEdit* dtDate = nullptr;
    QTimeEdit* dtTime = nullptr;
    QCheckBox* chkRepeat = nullptr;
    QGroupBox* frRepeat = nullptr;
    QRadioButton* optRepeat[3] {};
    QTreeWidget* tvScheduleWeek = nullptr;
    QTreeWidget* tvScheduleMonth = nullptr;

    // Fills the two day lists: the seven weekdays (keys "mon" to "sun") and the days 1 to 31.
    void FillDayLists();
    // The page's values, and setting them (which runs the handlers as clicks would).
    schedule::PageState state() const;
    void setState(const schedule::PageState& page);

    void chkScheduler_Click();
    void chkRepeat_Click();
    void optRepeat_Click(int Index);
    void tvScheduleWeek_NodeClick(QTreeWidgetItem* Node);
    void tvScheduleMonth_NodeClick(QTreeWidgetItem* Node);

private:
    QTreeWidget* makeDayList(const QString& name);
    Variant m_variant;
};
