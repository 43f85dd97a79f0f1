#include "spelling.h"

#include "../locale_languages.h"
#include "web_data.h"

#include <utility>
#include <webkit2/webkit2.h>

namespace platform {
namespace {

void ask_for(WebKitWebContext* context, const std::vector<std::string>& languages) {
    std::vector<const char*> list;
    list.reserve(languages.size() + 1);
    for (const auto& language : languages)
        list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
}

void check_spelling() {
    WebKitWebContext* context = web_context();
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // WebKit keeps only the languages it has a dictionary for; the C locale's English is
    // always on the list.
    ask_for(context, spelling_languages(locale_languages()));
}

} // namespace

void check_spelling_soon() {
    static bool asked = false;
    if (std::exchange(asked, true))
        return;
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer) {
            check_spelling();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

} // namespace platform
