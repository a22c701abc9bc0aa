/*
 * Holds the backup records in a vector that is longer than the number in use, with Count marking
 * where the used part ends. Look-ups walk that part from the front and compare lower-case names,
 * so of two equal names the earlier is found. Each operation after construction runs its body
 * inside modErrHandler::Guard, and those that return a value start from a default that stands
 * unless the body sets it.
 */
#include "clsFileInfo.h"

#include "modErrHandler.h"

#include <limits>

clsFileInfo::clsFileInfo() : m_records(33) {}

void clsFileInfo::AddItem(const QString& nam, double oldD, double newD)
{
    modErrHandler::Guard("clsFileInfo.AddItem(nam$,oldD,newD)", { nam, oldD, newD }, [&] {
        if (Count == m_capacity) {
            // Tested before adding, so the 16-bit capacity cannot wrap: it grows 32, 64 and so on
            // to 32,736, where another 32 would pass 32,767.
            if (m_capacity > std::numeric_limits<int16_t>::max() - 32)
                Raise(errornumbers::kOverflow, QStringLiteral("clsFileInfo.AddItem"));
            m_capacity = static_cast<int16_t>(m_capacity + 32);
            m_records.resize(static_cast<size_t>(m_capacity) + 2);
        }
        m_records.at(static_cast<size_t>(Count)) = { nam.toLower(), oldD, newD };
        ++Count;
    });
}

void clsFileInfo::RemoveItem(const QString& nam)
{
    modErrHandler::Guard("clsFileInfo.RemoveItem(nam$)", { nam }, [&] {
        const QString key = nam.toLower();
        for (int16_t i = 0; i < Count; ++i) {
            if (m_records.at(static_cast<size_t>(i)).name != key)
                continue;
            // Count drops first, so the last copy brings in the record just past the used ones.
            // With three records, removing position 1 copies 2 to 1 and 3 to 2; the vector's spare
            // record makes that read valid even when the table is full.
            --Count;
            for (int16_t k = i; k <= Count; ++k)
                m_records.at(static_cast<size_t>(k)) = m_records.at(static_cast<size_t>(k) + 1);
            // Only the first record of that name goes; a later duplicate stays.
            return;
        }
    });
}

bool clsFileInfo::Exists(const QString& nam, int16_t& n)
{
    bool result = false;
    modErrHandler::Guard("clsFileInfo.Exists(nam$,n%)", { nam, int(n) }, [&] {
        const QString key = nam.toLower();
        // The caller's n is the loop counter itself, so it stops at the match or ends equal to
        // Count.
        for (n = 0; n < Count; ++n)
            if (m_records.at(static_cast<size_t>(n)).name == key) {
                result = true;
                return;
            }
    });
    return result;
}

QString clsFileInfo::FileName(int16_t j)
{
    QString result;
    modErrHandler::Guard("clsFileInfo.FileName(j%)", { int(j) }, [&] {
        // A position out of use is passed over here, before at() could throw for it.
        if (inUse(j))
            result = m_records.at(static_cast<size_t>(j)).name;
    });
    return result;
}

double clsFileInfo::OldDate(int16_t j)
{
    double result = 0;
    modErrHandler::Guard("clsFileInfo.OldDate(j%)", { int(j) }, [&] {
        if (inUse(j))
            result = m_records.at(static_cast<size_t>(j)).oldDate;
    });
    return result;
}

double clsFileInfo::NewDate(int16_t j)
{
    double result = 0;
    modErrHandler::Guard("clsFileInfo.NewDate(j%)", { int(j) }, [&] {
        if (inUse(j))
            result = m_records.at(static_cast<size_t>(j)).newDate;
    });
    return result;
}

void clsFileInfo::setFileName(int16_t j, const QString& nam)
{
    modErrHandler::Guard("clsFileInfo.FileName(j%,nam$)", { int(j), nam }, [&] {
        // Lowered as in AddItem, since Exists and RemoveItem compare stored names with a
        // lower-case key.
        if (inUse(j))
            m_records.at(static_cast<size_t>(j)).name = nam.toLower();
    });
}

void clsFileInfo::setOldDate(int16_t j, double d)
{
    modErrHandler::Guard("clsFileInfo.OldDate(j%,d)", { int(j), d }, [&] {
        if (inUse(j))
            m_records.at(static_cast<size_t>(j)).oldDate = d;
    });
}

void clsFileInfo::setNewDate(int16_t j, double d)
{
    modErrHandler::Guard("clsFileInfo.NewDate(j%,d)", { int(j), d }, [&] {
        if (inUse(j))
            m_records.at(static_cast<size_t>(j)).newDate = d;
    });
}
