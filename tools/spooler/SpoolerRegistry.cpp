#include "SpoolerRegistry.h"

#include "winhost/errors.h"
#include "winhost/registry.h"

namespace lumo::spooler {
namespace {

// A key of HKEY_LOCAL_MACHINE, closed with its scope.
class Key {
public:
    Key(const std::string& path, REGSAM access, bool create) {
        myResult =
            create ? winhost::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                              REG_OPTION_NON_VOLATILE, access, nullptr, &myKey,
                                              nullptr)
                   : winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &myKey);
        if (myResult != ERROR_SUCCESS)
            myKey = nullptr;
    }
    ~Key() {
        if (myKey)
            winhost::RegCloseKey(myKey);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY Get() const { return myKey; }
    DWORD Result() const { return static_cast<DWORD>(myResult); }

private:
    HKEY myKey = nullptr;
    LONG myResult = ERROR_SUCCESS;
};

} // namespace

SpoolerRegistry::Value SpoolerRegistry::Text(const std::string& name, const std::string& text) {
    return {name, REG_SZ, text, 0};
}

SpoolerRegistry::Value SpoolerRegistry::Number(const std::string& name, DWORD number) {
    return {name, REG_DWORD, "", number};
}

DWORD SpoolerRegistry::Write(const std::string& key, const std::vector<Value>& values) {
    Key k(key, KEY_ALL_ACCESS, true);
    if (!k.Get())
        return k.Result();
    for (const Value& v : values) {
        LONG e =
            v.type == REG_DWORD
                ? winhost::RegSetValueExA(k.Get(), v.name.c_str(), 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&v.number), sizeof v.number)
                : winhost::RegSetValueExA(k.Get(), v.name.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(v.text.c_str()),
                                          static_cast<DWORD>(v.text.size() + 1));
        if (e != ERROR_SUCCESS)
            return static_cast<DWORD>(e);
    }
    return ERROR_SUCCESS;
}

std::vector<std::string> SpoolerRegistry::SubKeys(const std::string& key) {
    std::vector<std::string> names;
    Key k(key, KEY_READ, false);
    if (!k.Get())
        return names;
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD size = sizeof name;
        if (winhost::RegEnumKeyExA(k.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

bool SpoolerRegistry::Exists(const std::string& key) {
    return Key(key, KEY_READ, false).Get() != nullptr;
}

std::string SpoolerRegistry::ReadText(const std::string& key, const std::string& name) {
    Key k(key, KEY_READ, false);
    if (!k.Get())
        return "";
    DWORD type = 0, size = 0;
    if (winhost::RegQueryValueExA(k.Get(), name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 64 * 1024)
        return "";
    std::string text(size, '\0');
    if (winhost::RegQueryValueExA(k.Get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return "";
    text.resize(std::min<size_t>(size, text.size()));
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

DWORD SpoolerRegistry::ReadNumber(const std::string& key, const std::string& name,
                                  DWORD otherwise) {
    Key k(key, KEY_READ, false);
    DWORD type = 0, value = 0, size = sizeof value;
    if (!k.Get() ||
        winhost::RegQueryValueExA(k.Get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return otherwise;
    return value;
}

DWORD SpoolerRegistry::DeleteValue(const std::string& key, const std::string& name) {
    Key k(key, KEY_ALL_ACCESS, false);
    if (!k.Get())
        return k.Result();
    return static_cast<DWORD>(winhost::RegDeleteValueA(k.Get(), name.c_str()));
}

DWORD SpoolerRegistry::DeleteTree(const std::string& key) {
    for (const std::string& sub : SubKeys(key))
        if (DWORD e = DeleteTree(key + "\\" + sub))
            return e;
    size_t cut = key.rfind('\\');
    std::string parent = cut == std::string::npos ? "" : key.substr(0, cut);
    std::string leaf = cut == std::string::npos ? key : key.substr(cut + 1);
    Key k(parent, KEY_ALL_ACCESS, false);
    if (!k.Get())
        return k.Result();
    LONG e = winhost::RegDeleteKeyA(k.Get(), leaf.c_str());
    return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(e);
}

} // namespace lumo::spooler
