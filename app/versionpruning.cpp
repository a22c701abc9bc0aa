#include "versionpruning.h"

namespace versionpruning {

namespace {
SyncVersionsFn& registered()
{
    static SyncVersionsFn fn;
    return fn;
}
} // namespace

void SetSyncVersions(SyncVersionsFn fn)
{
    registered() = std::move(fn);
}

const SyncVersionsFn& SyncVersions()
{
    return registered();
}

} // namespace versionpruning
