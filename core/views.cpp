/*
 * Holds the loaded set's two lists and one registered pointer per window; each setter simply
 * overwrites the previous pointer, so the last registration wins and nullptr clears it.
 */
#include "views.h"

QByteArrayList globalfiles;
QByteArrayList globalVersions;

namespace views {

namespace {
RunView* runView = nullptr;
MainWindowView* mainView = nullptr;
WizardView* wizardView = nullptr;
} // namespace

void setRunWindow(RunView* view)
{
    runView = view;
}

RunView* runWindow()
{
    return runView;
}

void setMainWindow(MainWindowView* view)
{
    mainView = view;
}

MainWindowView* mainWindow()
{
    return mainView;
}

void setWizard(WizardView* view)
{
    wizardView = view;
}

WizardView* wizard()
{
    return wizardView;
}

} // namespace views
