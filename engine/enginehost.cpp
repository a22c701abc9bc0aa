/*
 * Holds the one registered EngineHost pointer, null until setHost runs.
 */
#include "enginehost.h"

namespace engine {

namespace {
EngineHost* g_host = nullptr;
} // namespace

void setHost(EngineHost* host)
{
    g_host = host;
}

EngineHost* host()
{
    return g_host;
}

} // namespace engine
