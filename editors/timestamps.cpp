#include "timestamps.h"

#include "core/globals.h"
#include "core/timestampformat.h"
#include "platform/formats.h"

#include <algorithm>
#include <optional>

namespace timestamps {

namespace {

std::optional<int> number(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QStringList FormatsFor(int accuracy)
{
    switch (accuracy) {
    case 0: return { QStringLiteral("-yyyy_mm-"), QStringLiteral("yyyy mmmm"), QStringLiteral("mmmm yyyy") };
    case 1:
        return { QStringLiteral("-yyyy_mm_dd-"), QStringLiteral("yyyy mmmm dd"), QStringLiteral("dd mmmm yyyy"),
            QStringLiteral("mmmm dd, yyyy") };
    case 2: return { QStringLiteral("-yyyy_mm_dd-#-hh-") };
    case 3:
        return { QStringLiteral("-yyyy_mm_dd-#-hh_mm-"), QStringLiteral("yyyy mmmm dd# (hh.mm)"),
            QStringLiteral("dd mmmm yyyy# (hh.mm)"), QStringLiteral("mmmm dd, yyyy# (hh.mm)") };
    default: return {};
    }
}

int DefaultPosition(int accuracy)
{
    switch (accuracy) {
    case 0: return 2;
    case 1:
    case 3: return 3;
    default: return 0;
    }
}

QString Preview(const QString& format, const QDateTime& start, const QLocale& locale)
{
    return timestampformat::FormatTimestamp(format, start, locale);
}

QDateTime ProgramStart(const QDateTime& fallback)
{
    const auto date = Formats::parseShortDate(ProgramStartDate);
    const auto time = Formats::parseLongTime(ProgramStartTime);
    if (!date || !time)
        return fallback;
    return Formats::fromDateValue(*date + *time);
}

DialogState LoadLabels(const LabelTexts& labels, bool* complete)
{
    DialogState state;
    if (complete)
        *complete = false;

    const auto accuracy = number(labels.accurancy);
    if (!accuracy || FormatsFor(*accuracy).isEmpty())
        return state;
    state.accuracy = *accuracy;
    state.position = DefaultPosition(*accuracy);
    const auto position = number(labels.formatIndex);
    if (!position || *position < 0 || *position >= FormatsFor(*accuracy).size())
        return state;
    state.position = *position;

    if (labels.deleteMode == QLatin1String("0") || labels.deleteMode == QLatin1String("1")
        || labels.deleteMode == QLatin1String("2"))
        state.mode = labels.deleteMode.toInt();

    const auto versions = number(labels.keepVersions);
    if (!versions)
        return state;
    state.versions = std::clamp(*versions, kMinVersions, kMaxVersions);
    const auto period = number(labels.period);
    if (!period)
        return state;
    state.period = std::clamp(*period, kMinPeriod, kMaxPeriod);
    const auto unit = number(labels.periodUnit);
    if (!unit || *unit < 0 || *unit > 1)
        return state;
    state.unit = *unit;
    if (complete)
        *complete = true;
    return state;
}

LabelTexts WriteLabels(const DialogState& state)
{
    LabelTexts labels;
    labels.accurancy = QString::number(state.accuracy);
    labels.format = FormatsFor(state.accuracy).value(state.position);
    labels.formatIndex = QString::number(state.position);
    labels.deleteMode = QString::number(state.mode);
    labels.keepVersions = QString::number(state.versions);
    labels.period = QString::number(state.period);
    labels.periodUnit = QString::number(state.unit);
    return labels;
}

} // namespace timestamps
