// The owner of one open registry key with full access: what RegKeyRead offers, and the
// writes. Every failure throws RegKeyException with the platform's error number.
#pragma once

#include "foundation/RegKeyRead.h"
#include "foundation/RegValues.h"
#include "winhost/types.h"

#include <optional>
#include <string>

namespace Zorvik::System {

class RegKey : public RegKeyRead {
public:
    explicit RegKey(HKEY key);
    RegKey(RegKey&& other) noexcept = default;
    RegKey& operator=(RegKey&& other) noexcept = default;
    ~RegKey() override;

    // A sub-key (a path below this key), opened with full access.
    RegKey OpenSubKey(const std::string& subPath) const;
    // A sub-key, created with the keys on its way when missing (non-volatile, full
    // access); disposition tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. From
    // Windows Vista on, a key is created with the security of SetSecurityAttributes.
    RegKey CreateKey(const std::string& subPath, DWORD* disposition = nullptr) const;

    // A descriptor that lets Everyone read and the Administrators do everything, both
    // inherited by sub-keys and values. False (nothing to free) when a step failed.
    // What it hands out is freed by FreeSecurityAttributes.
    static bool SetSecurityAttributes(SECURITY_ATTRIBUTES* attributes);
    static void FreeSecurityAttributes(SECURITY_ATTRIBUTES* attributes);

    void SetStr(const std::string& valueName, const std::string& text) const;
    void SetDWORD(const std::string& valueName, DWORD value) const;
    // Gives a sub-key (an empty path: this key), created as CreateKey creates it when
    // missing, these values as one change; values it holds already are left as they are.
    void SetValues(const std::string& subPath, const RegValues& values) const;
    void DeleteValue(const std::string& valueName) const;
    // Deletes a sub-key with its whole tree, deepest keys first.
    void DeleteKey(const std::string& subPath) const;
    // Copies the sub-key name with its tree below destination, under newName if given
    // (one key name: a backslash in it is refused), else under its own name. Strings
    // and DWORDs are copied, binary values and others are not. A target that this copy
    // created is removed again when the copy fails. Returns the copy, opened for reading.
    RegKeyRead CopySubKey(const std::string& name, const RegKey& destination,
                          const std::optional<std::string>& newName = std::nullopt) const;

private:
    static RegKeyRead CopyKey(const RegKeyRead& sourceParent, const std::string& name,
                              const RegKey& destination, const std::string& targetName);
};

} // namespace Zorvik::System
