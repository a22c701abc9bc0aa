#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// A growable table of (file name, old date, new date) records for an incremental backup
// index. Names are kept in lower case; records stay in the order added, and the same name
// may be held twice. Positions run from 0 to Count - 1; reads outside give an empty name
// or the zero date (30 Dec 1899), writes outside do nothing. Count is 16-bit, so the table
// holds at most 32,736 records: the add that would need more is reported (error 6,
// Overflow) through the error handler and adds nothing. Every operation carries the
// error handler. Nothing in the program creates one yet.
class clsFileInfo
{
public:
    clsFileInfo();

    int16_t Count = 0; // records in use; the holder may set it

    void AddItem(const QString& nam, double oldD, double newD);
    void RemoveItem(const QString& nam);
    // True, with n the position, when a record holds nam (compared in lower case);
    // otherwise false with n = Count.
    bool Exists(const QString& nam, int16_t& n);

    QString FileName(int16_t j);
    double OldDate(int16_t j);
    double NewDate(int16_t j);
    void setFileName(int16_t j, const QString& nam);
    void setOldDate(int16_t j, double d);
    void setNewDate(int16_t j, double d);

private:
    struct Record {
        QString name;
        double oldDate = 0;
        double newDate = 0;
    };
    bool inUse(int16_t j) const { return j >= 0 && j < Count; }

    int16_t m_capacity = 32;       // grows by 32 when Count reaches it
    std::vector<Record> m_records; // 33 at first, capacity + 2 after growing; record Count is empty
};
