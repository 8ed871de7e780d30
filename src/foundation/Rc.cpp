#include "foundation/Rc.h"

#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "winhost/module.h"
#include "winhost/resource.h"

#include <cstdarg>
#include <cstdio>

namespace Zorvik::Util {
namespace {

// Process-wide, used by one UI or installer thread at a time.
HMODULE theLoaded = nullptr;   // the language resource module, while loaded
HMODULE thePrevious = nullptr; // the source in use before it
HMODULE theSource = nullptr;   // the source in use; none means the module's own
std::string* theLoadedPath = nullptr;

std::string& LoadedPath() {
    // Made on first use and never freed: no exit handler points into the module.
    if (!theLoadedPath)
        theLoadedPath = new std::string;
    return *theLoadedPath;
}

} // namespace

HMODULE Rc::Source() {
    return theSource ? theSource : System::File::ThisModule();
}

void Rc::Load(const std::string& path) {
    if (theLoaded)
        Unload();
    LogBlock log("Rc::Load");
    HMODULE module = winhost::LoadLibraryA(path.c_str());
    if (!module) {
        log.Write_E("resource %s not loaded", path.c_str());
        return;
    }
    thePrevious = Source();
    theSource = module;
    theLoaded = module;
    LoadedPath() = path;
    log.Write_T("resource %s loaded", path.c_str());
}

void Rc::Unload() {
    if (!theLoaded)
        return;
    theSource = thePrevious;
    winhost::FreeLibrary(theLoaded);
    theLoaded = nullptr;
    thePrevious = nullptr;
    LogBlock("Rc::Unload").Write_T("resource unloaded '%s'", LoadedPath().c_str());
    LoadedPath().clear();
}

std::string Rc::LoadString(UINT id) {
    char text[4096];
    int n = winhost::LoadStringA(Source(), id, text, sizeof text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

Rc::KeyValueList Rc::BuildList() {
    std::string first = LoadString(1), second = LoadString(2);
    std::string text = first.empty() ? second : second.empty() ? first : first + ";" + second;
    KeyValueList list;
    AppendItems(text, &list);
    return list;
}

void Rc::AppendItems(const std::string& listText, KeyValueList* list) {
    size_t pos = 0;
    while (pos <= listText.size()) {
        size_t end = listText.find(';', pos);
        if (end == std::string::npos)
            end = listText.size();
        std::string item = listText.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        if (key.empty())
            continue;
        std::string value;
        if (eq != std::string::npos) {
            size_t second = item.find('=', eq + 1);
            value = item.substr(eq + 1,
                                second == std::string::npos ? std::string::npos : second - eq - 1);
        }
        list->emplace_back(key, value);
    }
}

std::string Rc::ReplacePlaceholders(const std::string& textIn, const KeyValueList& list) {
    std::string text = textIn;
    for (const auto& [key, value] : list) {
        for (size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

std::string Rc::LoadText(UINT id) {
    return ReplacePlaceholders(LoadString(id), BuildList());
}

std::string Rc::LoadFormattedText(UINT id, const char* format, ...) {
    char items[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(items, sizeof items, format, args);
    va_end(args);
    KeyValueList list = BuildList();
    AppendItems(items, &list);
    return ReplacePlaceholders(LoadString(id), list);
}

} // namespace Zorvik::Util
