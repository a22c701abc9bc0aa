#include "windowhooks.h"

RunWindowHooks& RunWindow()
{
    static RunWindowHooks hooks;
    return hooks;
}
