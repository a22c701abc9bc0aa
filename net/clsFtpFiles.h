#pragma once

#include "clsFtpFile.h"

#include <QVariant>
#include <memory>
#include <vector>

// An ordered collection of listing entries, numbered from 1, found by position only.
// Item and Remove with a position outside 1..Count, or with a text, raise error 5
// "Invalid procedure call or argument" (VbError) to the caller.
class clsFtpFiles
{
public:
    using Entry = std::shared_ptr<clsFtpFile>;

    // Appends the record and returns it; vKey is accepted and not used.
    Entry Add(Entry oFtpFile, const QVariant& vKey = QVariant());
    Entry Item(const QVariant& vntIndexKey) const;
    int32_t Count() const { return int32_t(m_items.size()); }
    void Remove(const QVariant& vntIndexKey);

    // Enumeration in listing order (NewEnum).
    std::vector<Entry>::const_iterator begin() const { return m_items.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_items.end(); }

private:
    size_t index(const QVariant& vntIndexKey) const;

    std::vector<Entry> m_items;
};
