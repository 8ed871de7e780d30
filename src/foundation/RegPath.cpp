#include "foundation/RegPath.h"

#include "winhost/forksafe.h"
#include "winhost/registry.h"

#include <mutex>

namespace Zorvik::System {

namespace {

struct RootEntry {
    const char* name;
    HKEY key;
};

const RootEntry* Roots() {
    static const RootEntry roots[] = {
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {"HKEY_USERS", HKEY_USERS},
        {nullptr, nullptr},
    };
    return roots;
}

// Set once at module start, before any thread reads them; the lock keeps a late setter
// harmless all the same. Made on first use: the module's load hook sets them before the
// statics of this file would be set up.
struct DefaultNames {
    winhost::ForkSafeMutex lock;
    std::string company;
    std::string product;
};

DefaultNames& Names() {
    static DefaultNames theNames;
    return theNames;
}

} // namespace

RegPath::RegPath(const std::string& path) : myPath(path) {}
RegPath::RegPath(const char* path) : myPath(path ? path : "") {}
RegPath::RegPath(const RegPath& other) = default;
RegPath::RegPath(HKEY predefinedKey) : myPath(RootName(predefinedKey)) {}
RegPath& RegPath::operator=(const RegPath& other) = default;
RegPath::~RegPath() = default;

std::string RegPath::RootName(HKEY predefinedKey) {
    for (const RootEntry* r = Roots(); r->name; ++r)
        if (r->key == predefinedKey)
            return r->name;
    return "";
}

std::string RegPath::GetRootName() const {
    return myPath.substr(0, myPath.find('\\'));
}

HKEY RegPath::GetRootKey() const {
    std::string root = GetRootName();
    for (const RootEntry* r = Roots(); r->name; ++r)
        if (root == r->name)
            return r->key;
    return HKEY_CURRENT_USER;
}

std::string RegPath::GetSubPath() const {
    size_t slash = myPath.find('\\');
    return slash == std::string::npos ? "" : myPath.substr(slash + 1);
}

RegPath RegPath::GetParent() const {
    size_t slash = myPath.rfind('\\');
    return slash == std::string::npos ? *this : RegPath(myPath.substr(0, slash));
}

std::string RegPath::GetName() const {
    size_t slash = myPath.rfind('\\');
    return slash == std::string::npos ? myPath : myPath.substr(slash + 1);
}

RegPath RegPath::Append(const std::string& name) const {
    return RegPath(myPath + "\\" + name);
}

RegPath RegPath::Append(const char* name) const {
    return Append(std::string(name ? name : ""));
}

RegPath RegPath::Append(const RegPath& other) const {
    return Append(other.myPath);
}

void RegPath::SetDefaultNames(const std::string& product, const std::string& company) {
    DefaultNames& names = Names();
    std::lock_guard guard(names.lock);
    names.product = product;
    names.company = company;
}

RegPath RegPath::GetDefault() {
    DefaultNames& names = Names();
    std::lock_guard guard(names.lock);
    return RegPath(std::string("HKEY_LOCAL_MACHINE") + "\\" + "Software" + "\\" + names.company +
                   "\\" + names.product);
}

} // namespace Zorvik::System
