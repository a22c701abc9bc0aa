#include "skinstep.h"

#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "gui/modSkin.h"

namespace editors {

void SkinStep(QWidget* window)
{
    if (!modQuillon::SkinEnabled)
        return;
    modErrHandler::Guard("modSkin.SkinForm(form)", { ErrArg::object(QStringLiteral("Form")) },
        [&] { modSkin::SkinForm(window); });
}

} // namespace editors
