#include "modEncrypt.h"

#include <system_error>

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
    std::error_code ec;
    static_cast<void>(std::filesystem::file_size(Path, ec));
    return !ec;
}

} // namespace modEncrypt
