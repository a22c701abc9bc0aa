/*
 * Returns set-file text unchanged both ways, and tests for a file by handing the path's native
 * string to xfileExists.
 */
#include "modEncrypt.h"

#include "xfileExists.h"

namespace modEncrypt {

QByteArray EncodeSetText(const QByteArray& strData)
{
    return strData;
}

QByteArray DecodeSetText(const QByteArray& strData)
{
    return strData;
}

bool FileExist(const std::filesystem::path& Path)
{
    return xfileExists::FileExists(QByteArray::fromStdString(Path.native()));
}

} // namespace modEncrypt
