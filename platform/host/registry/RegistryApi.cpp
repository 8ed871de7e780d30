// The registry's 8-bit functions over the hives of the machine.

#include "host/registry/KeyHandles.h"
#include "winhost/errors.h"
#include "winhost/forksafe.h"
#include "winhost/registry.h"
#include "winhost/security.h"
#include "winhost/system.h"
#include "winhost/text.h"

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unistd.h>

namespace winhost {

using namespace host::reg;

namespace {

constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

REGSAM MapAccess(REGSAM desired, const Hive& hive) {
    REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (access & GENERIC_READ)
        access |= KEY_READ;
    if (access & GENERIC_WRITE)
        access |= KEY_WRITE;
    if (access & GENERIC_EXECUTE)
        access |= KEY_EXECUTE;
    if (access & GENERIC_ALL)
        access |= KEY_ALL_ACCESS;
    if (access & MAXIMUM_ALLOWED)
        access |= (hive.AdminOnly() && !CallerIsAdmin()) ? KEY_READ : KEY_ALL_ACCESS;
    return access &
           ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

bool MayWrite(const Hive& hive, unsigned user = CallerUser()) {
    return !hive.AdminOnly() || IsAdminUser(user);
}

std::u16string Wide(LPCSTR text) {
    return text ? AnsiToWide(text) : std::u16string();
}

// Names that the hive files can carry: within the platform's lengths, and without line
// breaks, which would end a line of the .reg text.
bool ValidName(const std::u16string& name, size_t maxLength) {
    if (name.size() > maxLength)
        return false;
    for (char16_t c : name)
        if (c == u'\r' || c == u'\n')
            return false;
    return true;
}

bool ValidKeyPath(const RegKeyPath& path) {
    for (const std::u16string& name : path)
        if (!ValidName(name, kMaxKeyNameLength))
            return false;
    return path.size() <= kMaxKeyDepth;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A value's data as the 8-bit functions give it: strings in the code page.
std::string AnsiData(const RegValue& value) {
    if (!IsStringType(value.type))
        return std::string(value.data.begin(), value.data.end());
    std::u16string units(value.data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    return WideToAnsi(units);
}

std::vector<BYTE> StoredData(DWORD type, const BYTE* data, DWORD size) {
    if (!IsStringType(type) || size == 0)
        return std::vector<BYTE>(data, data + size);
    std::u16string wide = AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<BYTE> out;
    out.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// A name into a caller's buffer of *size characters: on success *size is the length
// without the zero; a buffer too small leaves both alone.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
    if (!buffer || !size)
        return ERROR_INVALID_PARAMETER;
    if (*size < name.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Data into a caller's buffer of *size bytes; without a buffer only the size is told.
LONG CopyData(const std::string& bytes, LPBYTE data, LPDWORD size) {
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed)
        std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// The keys along a path below a key: the names as the keys spell them, and how many of
// them exist.
struct Walk {
    std::shared_ptr<RegNode> last; // the deepest key that exists
    RegKeyPath names;              // the existing names, then the missing ones as asked
    size_t found = 0;
    bool complete = false; // every key of the path exists
    // A walk remembered by the hive: its names are there instead.
    std::shared_ptr<const RegKeyPath> remembered;

    const RegKeyPath& Names() const { return remembered ? *remembered : names; }
};

Walk WalkPath(const std::shared_ptr<RegNode>& from, const RegKeyPath& base,
              const RegKeyPath& rest) {
    Walk walk;
    walk.last = from;
    walk.names = base;
    bool missing = false;
    for (const std::u16string& name : rest) {
        std::shared_ptr<RegNode> next = missing ? nullptr : walk.last->FindSubKey(name);
        if (next) {
            walk.last = std::move(next);
            walk.names.push_back(walk.last->Name());
            ++walk.found;
        } else {
            missing = true;
            walk.names.push_back(name);
        }
    }
    walk.complete = walk.found == rest.size();
    return walk;
}

LONG OpenHandle(Hive* hive, Walk walk, REGSAM access, PHKEY result) {
    auto handle = std::make_shared<KeyHandle>();
    handle->hive = hive;
    handle->path = walk.remembered ? std::move(walk.remembered)
                                   : std::make_shared<const RegKeyPath>(std::move(walk.names));
    handle->access = access;
    handle->node = std::move(walk.last);
    handle->generation = hive->Generation();
    *result = AddHandle(std::move(handle));
    return ERROR_SUCCESS;
}

// Looks a key up and takes its hive up to date, for a read.
class ReadScope {
public:
    ReadScope(HKEY key, REGSAM needed) {
        myResult = LookUpKey(key, &myRef);
        if (myResult != ERROR_SUCCESS)
            return;
        if ((myRef.access & needed) != needed) {
            myResult = ERROR_ACCESS_DENIED;
            return;
        }
        myGuard = std::unique_lock(myRef.hive->Lock());
        myResult = myRef.hive->Refresh();
        if (myResult == ERROR_SUCCESS)
            myResult = KeyOf(myRef, &myNode, &myPath);
    }
    LONG Result() const { return myResult; }
    RegNode& Node() const { return *myNode; }
    const std::shared_ptr<RegNode>& NodePtr() const { return myNode; }
    const RegKeyPath& Path() const { return *myPath; }
    KeyRef& Ref() { return myRef; }

private:
    KeyRef myRef;
    std::unique_lock<ForkSafeMutex> myGuard;
    std::shared_ptr<RegNode> myNode;
    const RegKeyPath* myPath = nullptr;
    LONG myResult = ERROR_SUCCESS;
};

// The walk of a path text from the key of a scope. From a root, a path found is
// remembered by its text: asked for again, it is neither converted nor walked. *rest
// holds the path's names unless the remembered walk served.
Walk WalkText(ReadScope& scope, LPCSTR subKey, RegKeyPath* rest) {
    Hive* hive = scope.Ref().hive;
    bool fromRoot = !scope.Ref().handle && subKey && *subKey;
    Walk walk;
    if (fromRoot && (walk.last = hive->FoundKey(subKey, &walk.remembered))) {
        walk.found = walk.remembered->size();
        walk.complete = true;
        return walk;
    }
    *rest = SplitKeyPath(Wide(subKey));
    walk = WalkPath(scope.NodePtr(), scope.Path(), *rest);
    if (fromRoot && walk.complete)
        hive->RememberFoundKey(subKey, walk.last, walk.names);
    return walk;
}

// Security attributes for a new key are checked for their form only: keys keep none.
LONG CheckSecurity(const SECURITY_ATTRIBUTES* security) {
    if (!security)
        return ERROR_SUCCESS;
    if (security->nLength < sizeof(SECURITY_ATTRIBUTES))
        return ERROR_INVALID_PARAMETER;
    if (security->lpSecurityDescriptor &&
        !IsValidSecurityDescriptor(security->lpSecurityDescriptor))
        return ERROR_INVALID_SECURITY_DESCR;
    return ERROR_SUCCESS;
}

// A value to write, as the hive keeps it.
struct NewValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// A value given by a caller: ERROR_INVALID_PARAMETER for what the files cannot hold.
LONG TakeValue(LPCSTR valueName, DWORD type, const BYTE* data, DWORD dataSize, NewValue* value) {
    if (!data && dataSize)
        return ERROR_NOACCESS;
    value->name = Wide(valueName);
    if (!ValidName(value->name, kMaxValueNameLength))
        return ERROR_INVALID_PARAMETER;
    value->type = type;
    value->data = StoredData(type, data, dataSize);
    return value->data.size() > kMaxValueData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// The changes that give the key of a walk these values: the key itself when it is
// missing, and each value it does not hold already with the same type and data (a write
// of what is there would change nothing a reader reads).
void PlanValues(const Walk& walk, RegRoot root, const std::vector<NewValue>& values,
                std::vector<RegOp>* ops) {
    if (!walk.complete) {
        RegOp op;
        op.kind = RegOp::CreateKey;
        op.root = root;
        op.path = walk.Names();
        ops->push_back(std::move(op));
    }
    for (const NewValue& value : values) {
        if (walk.complete) {
            const RegValue* held = walk.last->FindValue(value.name);
            if (held && held->type == value.type && held->data == value.data)
                continue;
        }
        RegOp op;
        op.kind = RegOp::SetValue;
        op.root = root;
        op.path = walk.Names();
        op.valueName = value.name;
        op.type = value.type;
        op.data = value.data;
        ops->push_back(std::move(op));
    }
}

// The registry's calls never throw, as the system's own do not: a failed allocation
// becomes the platform's out-of-memory error.
template <class F> LONG NoThrow(F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    return NoThrow([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        ReadScope scope(key, 0);
        if (scope.Result() != ERROR_SUCCESS)
            return scope.Result();
        RegKeyPath rest;
        Walk walk = WalkText(scope, subKey, &rest);
        if (!walk.complete)
            return ERROR_FILE_NOT_FOUND;
        Hive* hive = scope.Ref().hive;
        REGSAM access = MapAccess(desired, *hive);
        if ((access & kWriteRights) && !MayWrite(*hive))
            return ERROR_ACCESS_DENIED;
        return OpenHandle(hive, std::move(walk), access, result);
    });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                     LPDWORD disposition) {
    return NoThrow([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (options & REG_OPTION_VOLATILE)
            return ERROR_NOT_SUPPORTED; // no key of this machine vanishes at restart
        if (LONG r = CheckSecurity(security); r != ERROR_SUCCESS)
            return r;
        ReadScope scope(key, 0);
        if (scope.Result() != ERROR_SUCCESS)
            return ValidKeyPath(SplitKeyPath(Wide(subKey))) ? scope.Result()
                                                            : ERROR_INVALID_PARAMETER;
        RegKeyPath rest;
        Walk walk = WalkText(scope, subKey, &rest);
        // A path whose keys all exist is one the files can hold.
        if (!walk.complete && !ValidKeyPath(rest))
            return ERROR_INVALID_PARAMETER;
        Hive* hive = scope.Ref().hive;
        unsigned user = CallerUser();
        REGSAM access = MapAccess(desired, *hive);
        if ((access & kWriteRights) && !MayWrite(*hive, user))
            return ERROR_ACCESS_DENIED;
        if (walk.complete) {
            if (disposition)
                *disposition = REG_OPENED_EXISTING_KEY;
            return OpenHandle(hive, std::move(walk), access, result);
        }
        if (!(scope.Ref().access & KEY_CREATE_SUB_KEY) || !MayWrite(*hive, user))
            return ERROR_ACCESS_DENIED;
        bool created = false;
        LONG r = hive->Change(
            [&](const RegNode&, std::vector<RegOp>* ops) -> LONG {
                std::shared_ptr<RegNode> base;
                RegKeyPath basePath;
                if (LONG e = KeyOf(scope.Ref(), &base, &basePath); e != ERROR_SUCCESS)
                    return e;
                walk = WalkPath(base, basePath, rest);
                if (walk.complete)
                    return ERROR_SUCCESS;
                RegOp op;
                op.kind = RegOp::CreateKey;
                op.root = hive->Root();
                op.path = walk.names;
                ops->push_back(std::move(op));
                created = true;
                return ERROR_SUCCESS;
            },
            user);
        if (r != ERROR_SUCCESS)
            return r;
        if (created)
            walk.last = FindKey(hive->Tree(), walk.names);
        if (!walk.last)
            return ERROR_KEY_DELETED;
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return OpenHandle(hive, std::move(walk), access, result);
    });
}

LONG RegCloseKey(HKEY key) {
    return NoThrow([&]() -> LONG {
        if (IsPredefinedKey(key))
            return ERROR_SUCCESS; // closing a root key closes nothing
        KeyRef ref;
        if (LONG r = LookUpKey(key, &ref); r != ERROR_SUCCESS)
            return r;
        if (ref.handle && !RemoveHandle(key))
            return ERROR_INVALID_HANDLE;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classSize, FILETIME* lastWriteTime) {
    return NoThrow([&]() -> LONG {
        if (!name || !nameSize)
            return ERROR_INVALID_PARAMETER;
        ReadScope scope(key, KEY_ENUMERATE_SUB_KEYS);
        if (scope.Result() != ERROR_SUCCESS)
            return scope.Result();
        const RegNode* child = scope.Node().SubKeyAt(index);
        if (!child)
            return ERROR_NO_MORE_ITEMS;
        if (LONG r = CopyName(WideToAnsi(child->Name()), name, nameSize); r != ERROR_SUCCESS)
            return r;
        if (keyClass && classSize && *classSize > 0)
            keyClass[0] = '\0';
        if (classSize)
            *classSize = 0;
        if (lastWriteTime)
            *lastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return NoThrow([&]() -> LONG {
        if (!valueName || !valueNameSize)
            return ERROR_INVALID_PARAMETER;
        ReadScope scope(key, KEY_QUERY_VALUE);
        if (scope.Result() != ERROR_SUCCESS)
            return scope.Result();
        const std::vector<RegValue>& values = scope.Node().Values();
        if (index >= values.size())
            return ERROR_NO_MORE_ITEMS;
        const RegValue& value = values[index];
        if (LONG r = CopyName(WideToAnsi(value.name), valueName, valueNameSize); r != ERROR_SUCCESS)
            return r;
        if (type)
            *type = value.type;
        return CopyData(AnsiData(value), data, dataSize);
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    return NoThrow([&]() -> LONG {
        if (data && !dataSize)
            return ERROR_INVALID_PARAMETER;
        ReadScope scope(key, KEY_QUERY_VALUE);
        if (scope.Result() != ERROR_SUCCESS)
            return scope.Result();
        const RegValue* value = scope.Node().FindValue(Wide(valueName));
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = value->type;
        return CopyData(AnsiData(*value), data, dataSize);
    });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, FILETIME* lastWriteTime) {
    return NoThrow([&]() -> LONG {
        ReadScope scope(key, KEY_QUERY_VALUE);
        if (scope.Result() != ERROR_SUCCESS)
            return scope.Result();
        const RegNode& node = scope.Node();
        // Lengths as the larger of the kept and the 8-bit form, so that a buffer of this
        // size holds either.
        size_t longestKey = 0, longestName = 0, longestData = 0;
        for (const auto& [folded, child] : node.SubKeys())
            longestKey =
                std::max({longestKey, child->Name().size(), WideToAnsi(child->Name()).size()});
        for (const RegValue& v : node.Values()) {
            longestName = std::max({longestName, v.name.size(), WideToAnsi(v.name).size()});
            longestData = std::max({longestData, v.data.size(), AnsiData(v).size()});
        }
        if (keyClass && classSize && *classSize > 0)
            keyClass[0] = '\0';
        if (classSize)
            *classSize = 0;
        if (subKeys)
            *subKeys = static_cast<DWORD>(node.SubKeys().size());
        if (maxSubKeyLength)
            *maxSubKeyLength = static_cast<DWORD>(longestKey);
        if (maxClassLength)
            *maxClassLength = 0;
        if (values)
            *values = static_cast<DWORD>(node.Values().size());
        if (maxValueNameLength)
            *maxValueNameLength = static_cast<DWORD>(longestName);
        if (maxValueLength)
            *maxValueLength = static_cast<DWORD>(longestData);
        if (securityDescriptorSize)
            *securityDescriptorSize = 0;
        if (lastWriteTime)
            *lastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    return NoThrow([&]() -> LONG {
        if (!data && dataSize)
            return ERROR_NOACCESS;
        KeyRef ref;
        if (LONG r = LookUpKey(key, &ref); r != ERROR_SUCCESS)
            return r;
        unsigned user = CallerUser();
        if (!(ref.access & KEY_SET_VALUE) || !MayWrite(*ref.hive, user))
            return ERROR_ACCESS_DENIED;
        std::vector<NewValue> values(1);
        if (LONG r = TakeValue(valueName, type, data, dataSize, &values[0]); r != ERROR_SUCCESS)
            return r;
        std::lock_guard guard(ref.hive->Lock());
        auto plan = [&](std::vector<RegOp>* ops) -> LONG {
            Walk walk;
            const RegKeyPath* path = nullptr;
            if (LONG e = KeyOf(ref, &walk.last, &path); e != ERROR_SUCCESS)
                return e;
            walk.names = *path;
            walk.complete = true;
            PlanValues(walk, ref.hive->Root(), values, ops);
            return ERROR_SUCCESS;
        };
        // A value that is there as it would be written is told without the machine-wide
        // lock.
        std::vector<RegOp> ops;
        if (ref.hive->Refresh() == ERROR_SUCCESS && plan(&ops) == ERROR_SUCCESS && ops.empty())
            return ERROR_SUCCESS;
        return ref.hive->Change(
            [&](const RegNode&, std::vector<RegOp>* changes) { return plan(changes); }, user);
    });
}

LONG RegSetKeyValuesA(HKEY key, LPCSTR subKey, const REG_KEY_VALUE_A* values, DWORD count,
                      const SECURITY_ATTRIBUTES* security) {
    return NoThrow([&]() -> LONG {
        if (count && !values)
            return ERROR_INVALID_PARAMETER;
        if (LONG r = CheckSecurity(security); r != ERROR_SUCCESS)
            return r;
        std::vector<NewValue> taken(count);
        for (DWORD i = 0; i < count; ++i)
            if (LONG r = TakeValue(values[i].name, values[i].type, values[i].data, values[i].size,
                                   &taken[i]);
                r != ERROR_SUCCESS)
                return r;
        ReadScope scope(key, 0);
        if (scope.Result() != ERROR_SUCCESS)
            return ValidKeyPath(SplitKeyPath(Wide(subKey))) ? scope.Result()
                                                            : ERROR_INVALID_PARAMETER;
        Hive* hive = scope.Ref().hive;
        bool fromRoot = !scope.Ref().handle && subKey && *subKey;
        // The path's names, taken apart when a walk needs them.
        std::optional<RegKeyPath> rest;
        auto names = [&]() -> const RegKeyPath& {
            if (!rest)
                rest = SplitKeyPath(Wide(subKey));
            return *rest;
        };
        // A path remembered from a root is one whose keys exist, and so one the files hold.
        std::shared_ptr<const RegKeyPath> remembered;
        if (!(fromRoot && hive->FoundKey(subKey, &remembered)) && !ValidKeyPath(names()))
            return ERROR_INVALID_PARAMETER;
        unsigned user = CallerUser();
        if (!MayWrite(*hive, user))
            return ERROR_ACCESS_DENIED;
        auto plan = [&](std::vector<RegOp>* ops) -> LONG {
            Walk walk;
            if (fromRoot && (walk.last = hive->FoundKey(subKey, &walk.remembered))) {
                walk.found = walk.remembered->size();
                walk.complete = true;
            } else {
                std::shared_ptr<RegNode> base;
                const RegKeyPath* basePath = nullptr;
                if (LONG e = KeyOf(scope.Ref(), &base, &basePath); e != ERROR_SUCCESS)
                    return e;
                walk = WalkPath(base, *basePath, names());
                if (fromRoot && walk.complete)
                    hive->RememberFoundKey(subKey, walk.last, walk.names);
            }
            // The rights a handle on the key needs for what is done: making a sub-key, or
            // setting the key's own values.
            REGSAM needed = !walk.complete                                    ? KEY_CREATE_SUB_KEY
                            : walk.found == 0 && !fromRoot && names().empty() ? KEY_SET_VALUE
                                                                              : 0;
            if ((scope.Ref().access & needed) != needed)
                return ERROR_ACCESS_DENIED;
            PlanValues(walk, hive->Root(), taken, ops);
            return ERROR_SUCCESS;
        };
        std::vector<RegOp> ops;
        if (LONG r = plan(&ops); r != ERROR_SUCCESS || ops.empty())
            return r;
        // Under the machine-wide lock the plan stands as long as the tree does.
        uint64_t planned = hive->Version();
        return hive->Change(
            [&](const RegNode&, std::vector<RegOp>* changes) {
                if (hive->Version() != planned)
                    return plan(changes);
                *changes = std::move(ops);
                return static_cast<LONG>(ERROR_SUCCESS);
            },
            user);
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    return NoThrow([&]() -> LONG {
        KeyRef ref;
        if (LONG r = LookUpKey(key, &ref); r != ERROR_SUCCESS)
            return r;
        if (!(ref.access & KEY_SET_VALUE))
            return ERROR_ACCESS_DENIED;
        std::u16string name = Wide(valueName);
        std::lock_guard guard(ref.hive->Lock());
        // A missing value is told without taking the machine-wide lock.
        if (LONG r = ref.hive->Refresh(); r != ERROR_SUCCESS)
            return r;
        std::shared_ptr<RegNode> node;
        RegKeyPath path;
        if (LONG r = KeyOf(ref, &node, &path); r != ERROR_SUCCESS)
            return r;
        if (!node->FindValue(name))
            return ERROR_FILE_NOT_FOUND;
        unsigned user = CallerUser();
        if (!MayWrite(*ref.hive, user))
            return ERROR_ACCESS_DENIED;
        return ref.hive->Change(
            [&](const RegNode&, std::vector<RegOp>* ops) -> LONG {
                RegOp op;
                if (LONG e = KeyOf(ref, &node, &op.path); e != ERROR_SUCCESS)
                    return e;
                if (!node->FindValue(name))
                    return ERROR_FILE_NOT_FOUND;
                op.kind = RegOp::DeleteValue;
                op.root = ref.hive->Root();
                op.valueName = name;
                ops->push_back(std::move(op));
                return ERROR_SUCCESS;
            },
            user);
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    return NoThrow([&]() -> LONG {
        if (!subKey)
            return ERROR_INVALID_PARAMETER;
        KeyRef ref;
        if (LONG r = LookUpKey(key, &ref); r != ERROR_SUCCESS)
            return r;
        RegKeyPath rest = SplitKeyPath(Wide(subKey));
        std::lock_guard guard(ref.hive->Lock());
        // What to delete must be there and be a leaf, which the caller learns without the
        // machine-wide lock; the change checks it again under it.
        auto check = [&](Walk* walk) -> LONG {
            std::shared_ptr<RegNode> base;
            RegKeyPath basePath;
            if (LONG e = KeyOf(ref, &base, &basePath); e != ERROR_SUCCESS)
                return e;
            *walk = WalkPath(base, basePath, rest);
            if (!walk->complete)
                return ERROR_FILE_NOT_FOUND;
            if (walk->names.empty() || !walk->last->SubKeys().empty())
                return ERROR_ACCESS_DENIED; // a root, or a key with sub-keys
            return ERROR_SUCCESS;
        };
        if (LONG r = ref.hive->Refresh(); r != ERROR_SUCCESS)
            return r;
        Walk walk;
        if (LONG r = check(&walk); r != ERROR_SUCCESS)
            return r;
        unsigned user = CallerUser();
        if (!MayWrite(*ref.hive, user))
            return ERROR_ACCESS_DENIED;
        return ref.hive->Change(
            [&](const RegNode&, std::vector<RegOp>* ops) -> LONG {
                if (LONG e = check(&walk); e != ERROR_SUCCESS)
                    return e;
                RegOp op;
                op.kind = RegOp::DeleteKey;
                op.root = ref.hive->Root();
                op.path = walk.names;
                ops->push_back(std::move(op));
                return ERROR_SUCCESS;
            },
            user);
    });
}

} // namespace winhost
