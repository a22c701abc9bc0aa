/*
 * Holds one unowned EditorHost pointer, null until setHost registers a host.
 */
#include "editorhost.h"

namespace editors {

namespace {
EditorHost* registered = nullptr;
}

void setHost(EditorHost* host)
{
    registered = host;
}

EditorHost* host()
{
    return registered;
}

} // namespace editors
