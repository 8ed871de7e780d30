// A registry path as one text: a root name ("HKEY_LOCAL_MACHINE" ...), then the names of
// the sub-keys, separated by backslashes. A value type: every operation gives a new text
// or path and none touches the registry.
#pragma once

#include "winhost/types.h"

#include <string>

namespace Zorvik::System {

class RegPath {
public:
    RegPath(const std::string& path);
    RegPath(const char* path);
    RegPath(const RegPath& other);
    // The root name of a predefined key; an empty path for a key not among the roots.
    explicit RegPath(HKEY predefinedKey);
    RegPath& operator=(const RegPath& other);
    virtual ~RegPath();

    const std::string& GetString() const { return myPath; }
    // The text before the first backslash (the whole text if there is none).
    std::string GetRootName() const;
    // The predefined key of the root name, compared exactly; any other name stands for
    // HKEY_CURRENT_USER.
    HKEY GetRootKey() const;
    // The text after the first backslash (empty if there is none).
    std::string GetSubPath() const;
    // The text before the last backslash (the whole text if there is none).
    RegPath GetParent() const;
    // The text after the last backslash (the whole text if there is none).
    std::string GetName() const;
    // This path, one backslash, the other: also when this path ends with one already.
    RegPath Append(const std::string& name) const;
    RegPath Append(const char* name) const;
    RegPath Append(const RegPath& other) const;

    // The process's company and product names, set once at start, and the default path
    // built from them: HKEY_LOCAL_MACHINE\Software\<company>\<product>.
    static void SetDefaultNames(const std::string& product, const std::string& company);
    static RegPath GetDefault();

    // The root name of a predefined key, or an empty text.
    static std::string RootName(HKEY predefinedKey);

private:
    std::string myPath;
};

} // namespace Zorvik::System
