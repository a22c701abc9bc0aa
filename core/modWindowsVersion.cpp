/*
 * The platform test is a constant: it examines nothing and cannot fail.
 */
#include "modWindowsVersion.h"

namespace modWindowsVersion {

bool IsNTCompatible()
{
    return true;
}

} // namespace modWindowsVersion
