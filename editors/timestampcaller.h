#pragma once

class QLabel;

// An editor whose hidden timestamp labels the timestamp dialog reads when it opens and
// writes on OK: the wizard and the settings dialog implement it.
class TimestampCaller
{
public:
    struct Labels {
        QLabel* lblTSAccurancy = nullptr;    // "0" month, "1" day, "2" hour, "3" minute
        QLabel* lblTSFormat = nullptr;       // the format pattern
        QLabel* lblTSFormatIndex = nullptr;  // position of the pattern in the dialog's list
        QLabel* lblTSDelete = nullptr;       // "0" keep all, "1" keep the last N, "2" keep for a period
        QLabel* lblTSDeleteParam0 = nullptr; // N
        QLabel* lblTSDeleteParam1 = nullptr; // length of the period
        QLabel* lblTSDeleteParam2 = nullptr; // unit of the period: "0" days, "1" hours
    };
    virtual ~TimestampCaller() = default;
    virtual Labels timestampLabels() = 0;
};
