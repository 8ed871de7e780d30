// Keys of the machine's registry for the registry's own tests: opened and closed with
// their scope, written and read back in one call.
#pragma once

#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"

#include <string>

namespace winhost::test {

// A registry error as ReadDword tells it.
inline constexpr long long Err(DWORD error) {
    return -static_cast<long long>(error);
}

inline std::string HivePath(const char* name) {
    return hosted::RegistryFolder() + "/" + name;
}

// A key opened or created and closed at scope end.
class Key {
public:
    Key() = default;
    ~Key() {
        if (myKey)
            RegCloseKey(myKey);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* Out() { return &myKey; }
    operator HKEY() const { return myKey; }

private:
    HKEY myKey = nullptr;
};

inline LONG Create(HKEY root, const char* path, Key* key, DWORD* disposition = nullptr) {
    return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           key->Out(), disposition);
}

inline LONG SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

inline LONG SetString(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// A DWORD read through a fresh open of the path, or the error as a negative number.
inline long long ReadDword(HKEY root, const char* path, const char* name) {
    Key key;
    if (LONG r = RegOpenKeyExA(root, path, 0, KEY_READ, key.Out()); r != ERROR_SUCCESS)
        return -r;
    DWORD value = 0, size = 4, type = 0;
    if (LONG r =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        r != ERROR_SUCCESS)
        return -r;
    return type == REG_DWORD ? value : -1;
}

} // namespace winhost::test
