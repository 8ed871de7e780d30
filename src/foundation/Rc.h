// The source of the module's resources (its own, or the language resource module while
// one is loaded) and the placeholders with which texts are completed at run time:
// "{APPLICATION_NAME}" and the others of the key/value list in strings 1 and 2.
#pragma once

#include "winhost/types.h"

#include <string>
#include <utility>
#include <vector>

namespace Zorvik::Util {

class Rc {
public:
    using KeyValueList = std::vector<std::pair<std::string, std::string>>;

    // Loads the language resource module and makes it the source of all resources of this
    // module (the previous source is remembered); if it cannot be loaded, the module's
    // own resources stay in use. A module loaded before is unloaded first.
    static void Load(const std::string& path);
    // Restores the previous source and frees the language resource module, if one is loaded.
    static void Unload();

    // The module whose resources are in use now.
    static HMODULE Source();

    // String id of the current source with its placeholders replaced.
    static std::string LoadText(UINT id);
    // The same with the list extended by the items of the formatted text first (for
    // example "{IP_ADDRESS}=%s" and an address).
    static std::string LoadFormattedText(UINT id, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    // The module's list: string 1, ";" and string 2 of the current source.
    static KeyValueList BuildList();
    // Appends the items of a list text: items split at ";", key and value at "="; items
    // with an empty key are skipped and text after a second "=" is ignored.
    static void AppendItems(const std::string& listText, KeyValueList* list);
    // Replaces, entry by entry in the list's order, every occurrence of the key by its
    // value (a value may hold a later key, which is then replaced in turn).
    static std::string ReplacePlaceholders(const std::string& text, const KeyValueList& list);

private:
    static std::string LoadString(UINT id);
};

} // namespace Zorvik::Util
