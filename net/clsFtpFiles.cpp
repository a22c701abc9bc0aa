/*
 * Keeps listing entries as shared pointers in a vector and passes Item and Remove through index,
 * which raises on a bad position before the vector is touched.
 */
#include "clsFtpFiles.h"

#include "core/modErrHandler.h"

clsFtpFiles::Entry clsFtpFiles::Add(Entry oFtpFile, const QVariant&)
{
    m_items.push_back(oFtpFile);
    return oFtpFile;
}

size_t clsFtpFiles::index(const QVariant& vntIndexKey) const
{
    const auto type = vntIndexKey.typeId();
    const bool numeric = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
        || type == QMetaType::ULongLong || type == QMetaType::Double || type == QMetaType::Short
        || type == QMetaType::Long;
    // A text such as "2" is not converted: it stays at 0 and is refused.
    const qlonglong position = numeric ? vntIndexKey.toLongLong() : 0;
    if (!numeric || position < 1 || position > qlonglong(m_items.size()))
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("clsFtpFiles"));
    return size_t(position - 1);
}

clsFtpFiles::Entry clsFtpFiles::Item(const QVariant& vntIndexKey) const
{
    return m_items[index(vntIndexKey)];
}

void clsFtpFiles::Remove(const QVariant& vntIndexKey)
{
    // Later entries move up: after Remove(1), former entry 2 has position 1.
    m_items.erase(m_items.begin() + qsizetype(index(vntIndexKey)));
}
