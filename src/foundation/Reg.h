// The forgiving accessor of one registry key, given by a path. Each operation opens what
// it needs, does one thing and closes again; no failure escapes: reads give the caller's
// default, tests give false, writes, deletes and copies that fail have not happened.
// A Reg holds no open key between operations, so one may serve several threads.
#pragma once

#include "foundation/RegPath.h"
#include "foundation/RegValues.h"
#include "winhost/types.h"

#include <optional>
#include <string>
#include <vector>

namespace Zorvik::System {

class Reg {
public:
    // The process's default path (RegPath::GetDefault).
    Reg();
    explicit Reg(const RegPath& path);
    virtual ~Reg();

    // A REG_SZ, REG_EXPAND_SZ (unexpanded) or REG_MULTI_SZ (its first string) value of
    // fewer than 240 characters; the default otherwise.
    std::string GetStr(const std::string& valueName, const std::string& defaultValue) const;
    // Writes REG_SZ, creating the key when missing.
    void SetStr(const std::string& valueName, const std::string& value) const;
    DWORD GetDWORD(const std::string& valueName, DWORD defaultValue) const;
    void SetDWORD(const std::string& valueName, DWORD value) const;
    // Writes several values as one change, creating the key when missing; values that the
    // key holds already are left as they are (nothing is written when it holds them all).
    void SetValues(const RegValues& values) const;
    // The value if it exists, else the default, which is then written.
    DWORD GetOrSetDWORD(const std::string& valueName, DWORD defaultValue) const;
    bool ValueExists(const std::string& valueName) const;
    // Whether the last component of the sub path exists as a sub-key of its parent (the
    // parent opened with full access; a one-component path is its own parent).
    bool KeyExists() const;
    // Whether this key has the named sub-key (one key name: a backslash is refused).
    bool SubKeyExists(const std::string& name) const;
    // The names of the sub-keys in the registry's order; after a failure, those read.
    void GetSubKeyNames(std::vector<std::string>& names) const;
    void DeleteValue(const std::string& valueName) const;
    // Deletes this key with its whole tree.
    void DeleteKey() const;
    // Deletes the named sub-key (one key name: a backslash is refused) with its tree.
    void DeleteSubKey(const std::string& name) const;
    // Copies the named sub-key with its tree below destination (created when missing),
    // under newName if given (one key name), else under its own name.
    void CopySubKeyTo(const std::string& name, const RegPath& destination,
                      const std::optional<std::string>& newName = std::nullopt) const;
    // Copies this key itself below destination.
    void CopyTo(const RegPath& destination,
                const std::optional<std::string>& newName = std::nullopt) const;

    RegPath GetPath() const;
    void SetPath(const RegPath& path);

private:
    HKEY myRootKey;
    std::string mySubPath;
};

} // namespace Zorvik::System
