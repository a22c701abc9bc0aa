#pragma once

#include "cDirItem.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// An ordered list of folder entries (cDirItem), addressed by 1-based position or by file
// name. Names compare exactly, letter case included, as file names do on this system.
// Nothing in the program creates one yet. Errors go to the caller as VbError: a name
// already held 457, a missing name 5, a position out of range 9.
class cDirList
{
public:
    using ItemPtr = std::shared_ptr<cDirItem>;

    // Makes an item from the attribute bits lAttrib, the times, the size and the name,
    // appends it under sFileName and returns it.
    ItemPtr Add(int32_t lAttrib, double dtCreationTime, double dtLastAccessTime, double dtLastWriteTime,
        int64_t lFileSize, const QString& sFileName);
    void Clear();
    ItemPtr Item(int32_t index) const;           // 1-based position
    ItemPtr Item(const QString& fileName) const; // by name
    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }

    // The items in order (NewEnum).
    std::vector<ItemPtr>::const_iterator begin() const { return m_items.begin(); }
    std::vector<ItemPtr>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<ItemPtr> m_items;
    QHash<QString, size_t> m_index; // file name -> position in m_items
};
