#pragma once

#include <QByteArray>
#include <functional>

// The step of a set's load that asks for versions beyond the number the set keeps to be
// removed. The load only asks: the pruning (PruneFn, registered by the code that implements
// it) runs later from the event loop, so that no click, load or run waits for a server.
// Until a pruning is registered the load prunes nothing.
namespace versionpruning {

// Prunes the named set now, reading it afresh; false when it may not prune now (a run is
// in progress or waiting to start): the request is then served later.
using PruneFn = std::function<bool(const QByteArray& setName)>;

// Registers the pruning and forgets the requests made so far; an empty function switches
// pruning off.
void SetPruner(PruneFn fn);

// Asks for the set's pruning (once, however often it is asked before it runs). Served in
// the order asked, from the event loop after the caller has returned; nothing happens
// while no pruning is registered.
void Request(const QByteArray& setName);

// Whether the set's pruning has been asked for and not yet done.
bool Pending(const QByteArray& setName);

} // namespace versionpruning
