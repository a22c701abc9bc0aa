#include "modEncrypt.h"

namespace modEncrypt {

QByteArray EncodeSetText(const QByteArray& strData)
{
    return strData;
}

QByteArray DecodeSetText(const QByteArray& strData)
{
    return strData;
}

} // namespace modEncrypt
