#pragma once

#include "core/records.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

// The timestamp dialog's rules: the formats offered per accuracy, their previews (made by
// the backup run's own formatter, so a preview is the folder a run makes), and the
// dialog's values read from and written to the editor's hidden timestamp labels.
// Widget-free.
namespace timestamps {

// The formats offered for an accuracy, 0 month to 3 minute; empty for any other.
QStringList FormatsFor(int accuracy);
// The position selected when the accuracy is chosen (month 2, day 3, hour 0, minute 3).
int DefaultPosition(int accuracy);
// The preview of format for the moment start.
QString Preview(const QString& format, const QDateTime& start, const QLocale& locale = QLocale::system());
// The moment the previews show: the program's start (ProgramStartDate, ProgramStartTime),
// or fallback when those are not set or do not read.
QDateTime ProgramStart(const QDateTime& fallback);

// The texts of the seven hidden labels.
struct LabelTexts {
    QString accurancy = QStringLiteral("3");
    QString format = QStringLiteral("mmmm dd, yyyy# (hh.mm)");
    QString formatIndex = QStringLiteral("3");
    QString deleteMode = QStringLiteral("0");
    QString keepVersions = QStringLiteral("7");
    QString period = QStringLiteral("30");
    QString periodUnit = QStringLiteral("0");
};

inline constexpr int kMinVersions = 1; // keeping 0 versions would remove every backup
inline constexpr int kMaxVersions = BackupSetRecord::kMaxKeepVersions;
inline constexpr int kMinPeriod = 1;
inline constexpr int kMaxPeriod = 365;

// What the dialog shows.
struct DialogState {
    int accuracy = 3;
    int position = 3;
    int mode = 0;     // 0 keep all, 1 keep the last `versions`, 2 keep for `period` `unit`s
    int versions = 7; // kMinVersions to kMaxVersions
    int period = 30;  // kMinPeriod to kMaxPeriod
    int unit = 0;     // 0 days, 1 hours
};

// The dialog's values from the labels, step by step: the accuracy and the position in its
// list, the retention mode (an unknown text keeps "keep all"), the count, the period and
// its unit. A label that does not read (not a number, a position beyond the list, a unit
// other than 0 or 1) ends the loading there: what follows keeps its start value and
// complete is false. Counts outside their range are brought into it.
DialogState LoadLabels(const LabelTexts& labels, bool* complete = nullptr);
// The labels OK writes for state.
LabelTexts WriteLabels(const DialogState& state);

} // namespace timestamps
