/*
 * Keeps one process-wide queue of set names and hands them, one per timer shot, to the registered
 * function. Request adds a name and starts the timer; serve takes the first name and restarts the
 * timer while others remain. A refused name stays first, so later ones wait behind it.
 */
#include "versionpruning.h"

#include <QByteArrayList>
#include <QTimer>

namespace versionpruning {

namespace {

constexpr int kRetryMs = 500; // how soon a request that may not run yet is tried again

struct Queue {
    PruneFn prune;
    QByteArrayList requests;
    QTimer* timer = nullptr;
};

Queue& queue()
{
    static Queue q;
    return q;
}

void serve();

void schedule(int delayMs)
{
    Queue& q = queue();
    if (!q.timer) {
        q.timer = new QTimer;
        q.timer->setSingleShot(true);
        QObject::connect(q.timer, &QTimer::timeout, serve);
    }
    // Starting a running timer restarts it, so a new request cuts a 500 ms retry wait to 0.
    q.timer->start(delayMs);
}

void serve()
{
    Queue& q = queue();
    if (q.requests.isEmpty() || !q.prune)
        return;
    const QByteArray name = q.requests.first();
    const PruneFn prune = q.prune; // the pruning may register another while it waits
    if (!prune(name)) {
        schedule(kRetryMs);
        return;
    }
    // Removed by name, since SetPruner may have emptied the list during the call.
    q.requests.removeOne(name);
    if (!q.requests.isEmpty())
        schedule(0);
}

} // namespace

void SetPruner(PruneFn fn)
{
    queue().prune = std::move(fn);
    queue().requests.clear();
}

void Request(const QByteArray& setName)
{
    Queue& q = queue();
    if (!q.prune || q.requests.contains(setName))
        return;
    q.requests << setName;
    schedule(0);
}

bool Pending(const QByteArray& setName)
{
    return queue().requests.contains(setName);
}

} // namespace versionpruning
