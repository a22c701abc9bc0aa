/*
 * Hands out windows by name: LoadForm checks the name against the fixed list, then asks the one
 * registered callback, and LoadAllForms repeats that for the whole list.
 */
#include "modLanguages.h"

#include <algorithm>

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

CaptionedWindow* LoadForm(const QByteArray& formName)
{
    const bool listed = std::any_of(kFormNames.begin(), kFormNames.end(),
        [&](const char* name) { return formName == name; });
    // Calling an empty std::function throws, so the loader is tested before the call.
    return listed && loader() ? loader()(formName) : nullptr;
}

std::vector<CaptionedWindow*> LoadAllForms()
{
    std::vector<CaptionedWindow*> windows;
    for (const char* name : kFormNames) {
        if (CaptionedWindow* window = LoadForm(name))
            windows.push_back(window);
    }
    return windows;
}

} // namespace modLanguages
