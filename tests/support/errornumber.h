#pragma once

#include "core/modErrHandler.h"

#include <QString>
#include <functional>

namespace testsupport {

// The number of the VbError that call raises (its description into *description), 0 when
// it raises none. For tests of operations without an error handler of their own.
inline int errorNumberOf(const std::function<void()>& call, QString* description = nullptr)
{
    try {
        call();
    } catch (const VbError& e) {
        if (description)
            *description = e.description;
        return e.number;
    }
    return 0;
}

} // namespace testsupport
