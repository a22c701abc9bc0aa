/*
 * Keeps folder entries in a vector in the order added, with a hash from file name to vector
 * position beside it. Add and Clear change both together, so a position found by name leads to the
 * right item. Items are shared pointers, so one a caller still holds outlives Clear.
 */
#include "cDirList.h"

#include "modErrHandler.h"

cDirList::ItemPtr cDirList::Add(int32_t lAttrib, double dtCreationTime, double dtLastAccessTime, double dtLastWriteTime,
    int64_t lFileSize, const QString& sFileName)
{
    // Checked before anything is stored, so a refused name leaves the list as it was.
    if (m_index.contains(sFileName))
        Raise(errornumbers::kKeyInUse, QStringLiteral("cDirList.Add"));
    auto item = std::make_shared<cDirItem>();
    item->ReadOnly = lAttrib & 0x1;
    item->Hidden = lAttrib & 0x2;
    item->System = lAttrib & 0x4;
    item->Directory = lAttrib & 0x10;
    item->Archive = lAttrib & 0x20;
    item->Normal = lAttrib & 0x80;
    item->Temporary = lAttrib & 0x100;
    item->Compressed = lAttrib & 0x800;
    item->Offline = lAttrib & 0x1000;
    item->CreationTime = dtCreationTime;
    item->LastAccessTime = dtLastAccessTime;
    item->LastWriteTime = dtLastWriteTime;
    item->FileSize = lFileSize;
    item->Filename = sFileName;
    // The size before the append is the zero-based position the item is about to get.
    m_index.insert(sFileName, m_items.size());
    m_items.push_back(item);
    return item;
}

void cDirList::Clear()
{
    m_items.clear();
    m_index.clear();
}

cDirList::ItemPtr cDirList::Item(int32_t index) const
{
    if (index < 1 || static_cast<size_t>(index) > m_items.size())
        Raise(errornumbers::kSubscriptOutOfRange, QStringLiteral("cDirList.Item"));
    return m_items[static_cast<size_t>(index) - 1];
}

cDirList::ItemPtr cDirList::Item(const QString& fileName) const
{
    const auto it = m_index.constFind(fileName);
    if (it == m_index.cend())
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("cDirList.Item"));
    return m_items[*it];
}
