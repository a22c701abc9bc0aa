#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <cstdint>
#include <functional>

// The step of a set's load that removes versions beyond the number the set keeps. The
// pruning itself (SyncVersions: removing the older versions from their destinations and
// their lines from the set's text) is registered here by the code that implements it;
// until then the load prunes nothing. The pruning saves the set file itself.
namespace versionpruning {

// Removes versions iKeep+1 .. iQuantity of globalVersions (newest first) from their
// destinations and their lines from setText, and saves the set file when it changed it.
// Called on the program's one thread; it may
// let the event loop run while it waits for a server.
using SyncVersionsFn
    = std::function<void(QByteArrayList& globalVersions, int& iKeep, int& iQuantity, QByteArray& setText)>;

void SetSyncVersions(SyncVersionsFn fn); // an empty function switches pruning off
const SyncVersionsFn& SyncVersions();

} // namespace versionpruning
