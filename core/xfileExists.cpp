/*
 * Asks the file system through stat for one answer and cuts text for the other.
 */
#include "xfileExists.h"

#include <sys/stat.h>

namespace xfileExists {

bool FileExists(const QByteArray& path)
{
    struct stat st;
    // stat stops at a NUL and would test a shorter name.
    if (path.isEmpty() || path.contains('\0') || ::stat(path.constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
}

QByteArray GetFileName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace xfileExists
