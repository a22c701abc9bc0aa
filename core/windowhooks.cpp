/*
 * Owns the loaded set's two lists and one hooks object per window, made on first use.
 */
#include "windowhooks.h"

QByteArrayList globalfiles;
QByteArrayList globalVersions;

RunWindowHooks& RunWindow()
{
    static RunWindowHooks hooks;
    return hooks;
}

MainWindowHooks& MainWindow()
{
    static MainWindowHooks hooks;
    return hooks;
}

WizardHooks& Wizard()
{
    static WizardHooks hooks;
    return hooks;
}
