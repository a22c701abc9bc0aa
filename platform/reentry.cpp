/*
 * Each guard claims a plain bool in its constructor and remembers whether it did, so only the
 * guard that made the claim releases it; RunGuard's flag and holder name are shared by the whole
 * program.
 */
#include "reentry.h"

namespace platform {

ReentryGuard::ReentryGuard(bool& flag) : m_flag(flag)
{
    if (!m_flag) {
        m_flag = true;
        m_entered = true;
    }
}

ReentryGuard::~ReentryGuard()
{
    if (m_entered)
        m_flag = false;
}

namespace {
bool g_runBusy = false;
QString g_runHolder;
} // namespace

RunGuard::RunGuard(const QString& what)
{
    if (!g_runBusy) {
        g_runBusy = true;
        g_runHolder = what;
        m_acquired = true;
    }
}

RunGuard::~RunGuard()
{
    if (m_acquired) {
        g_runBusy = false;
        g_runHolder.clear();
    }
}

bool RunGuard::busy()
{
    return g_runBusy;
}

QString RunGuard::holder()
{
    return g_runHolder;
}

} // namespace platform
