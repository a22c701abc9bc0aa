#include "modLanguages.h"

namespace modLanguages {

clsLanguages* Languages = nullptr;
QByteArray CurrentLanguage;

namespace {
FormLoader& loader()
{
    static FormLoader registered;
    return registered;
}
} // namespace

void SetFormLoader(FormLoader formLoader)
{
    loader() = std::move(formLoader);
}

std::vector<CaptionedWindow*> LoadAllForms()
{
    return loader() ? loader()() : std::vector<CaptionedWindow*>();
}

} // namespace modLanguages
