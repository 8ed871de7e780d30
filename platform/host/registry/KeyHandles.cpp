#include "host/registry/KeyHandles.h"

#include "winhost/errors.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"
#include "winhost/system.h"

#include <array>
#include <map>
#include <unistd.h>
#include <unordered_map>

namespace winhost::host::reg {

namespace {

struct Handles {
    ForkSafeMutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KeyHandle>> open;
    uintptr_t next = 0x1000;
};

Handles& TheHandles() {
    static Handles* handles = new Handles; // for the process's life: no exit-time teardown
    return *handles;
}
ForkSafeMutex& AdminLock() {
    static auto* lock = new ForkSafeMutex; // for the process's life
    return *lock;
}
ForkSafeMutex& HivesLock() {
    static auto* lock = new ForkSafeMutex; // for the process's life
    return *lock;
}
// The hives of HKEY_CURRENT_USER, one for each user the process has been.
std::map<uid_t, Hive*>& UserHives() {
    static auto* hives = new std::map<uid_t, Hive*>; // for the process's life
    return *hives;
}
[[maybe_unused]] const bool theMadeAtLoad =
    (TheHandles(), AdminLock(), HivesLock(), UserHives(), true); // see winhost/forksafe.h

const char* MachineHiveName(RegRoot root) {
    switch (root) {
    case RegRoot::ClassesRoot:
        return "HKCR";
    case RegRoot::LocalMachine:
        return "HKLM";
    case RegRoot::Users:
        return "HKU";
    case RegRoot::CurrentConfig:
        return "HKCC";
    case RegRoot::CurrentUser:
        break;
    }
    return "HKLM";
}

// The administrators' hives lie in the registry folder, which only they can write; each
// user's own in a folder of theirs, made in the shared folder of the users' hives.
HivePlace PlaceOf(RegRoot root) {
    std::string registry = hosted::RegistryFolder();
    HivePlace place;
    place.folders.emplace_back(registry, FolderKind::Administrators);
    if (root != RegRoot::CurrentUser) {
        std::string name = MachineHiveName(root);
        place.path = registry + "/" + name + ".reg";
        place.lockPath = registry + "/" + name + ".lock";
        place.countPath = registry + "/" + name + ".count";
        place.name = name + ".reg";
        return place;
    }
    std::string own = hosted::UserRegistryFolder();
    place.folders.emplace_back(FolderOf(own), FolderKind::Shared);
    place.folders.emplace_back(own, FolderKind::Own);
    place.path = own + "/HKCU.reg";
    place.lockPath = own + "/HKCU.lock";
    place.countPath = own + "/HKCU.count";
    place.name = place.path.substr(registry.size() + 1);
    place.adminOnly = false;
    return place;
}

// The root of a predefined key value, in its sign-extended or plain 32-bit form.
bool PredefinedRoot(HKEY key, RegRoot* root) {
    auto value = reinterpret_cast<uintptr_t>(key);
    uintptr_t high = value >> 32;
    if (high != 0 && high != 0xFFFFFFFFu)
        return false;
    switch (static_cast<uint32_t>(value)) {
    case 0x80000000u:
        *root = RegRoot::ClassesRoot;
        return true;
    case 0x80000001u:
        *root = RegRoot::CurrentUser;
        return true;
    case 0x80000002u:
        *root = RegRoot::LocalMachine;
        return true;
    case 0x80000003u:
        *root = RegRoot::Users;
        return true;
    case 0x80000005u:
        *root = RegRoot::CurrentConfig;
        return true;
    default:
        return false;
    }
}

} // namespace

unsigned CallerUser() {
    return static_cast<unsigned>(geteuid());
}

bool IsAdminUser(unsigned user) {
    // The administrator test reads the group database; the answer changes only with the
    // process's identity (a test child that drops to an ordinary user).
    static long knownUid = -1;
    static bool admin = false;
    std::lock_guard guard(AdminLock());
    if (static_cast<long>(user) != knownUid) {
        admin = IsUserAdmin() != FALSE;
        knownUid = static_cast<long>(user);
    }
    return admin;
}

bool CallerIsAdmin() {
    return IsAdminUser(CallerUser());
}

Hive& HiveOf(RegRoot root) {
    // For the process's life. HKEY_CURRENT_USER is the hive of whoever the process is
    // now: a child that became another user has that user's.
    static std::array<Hive*, kRootCount> hives{};
    std::lock_guard guard(HivesLock());
    Hive*& hive =
        root == RegRoot::CurrentUser ? UserHives()[geteuid()] : hives[static_cast<size_t>(root)];
    if (!hive)
        hive = new Hive(root, PlaceOf(root));
    return *hive;
}

bool IsPredefinedKey(HKEY key) {
    RegRoot root;
    return PredefinedRoot(key, &root);
}

LONG LookUpKey(HKEY key, KeyRef* ref) {
    RegRoot root;
    if (PredefinedRoot(key, &root)) {
        ref->hive = &HiveOf(root);
        ref->handle = nullptr;
        ref->access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    Handles& handles = TheHandles();
    std::lock_guard guard(handles.lock);
    auto it = handles.open.find(reinterpret_cast<uintptr_t>(key));
    if (it == handles.open.end())
        return ERROR_INVALID_HANDLE;
    ref->handle = it->second;
    ref->hive = it->second->hive;
    ref->access = it->second->access;
    return ERROR_SUCCESS;
}

LONG KeyOf(KeyRef& ref, std::shared_ptr<RegNode>* node, const RegKeyPath** path) {
    static const RegKeyPath theRootPath;
    if (!ref.handle) {
        *node = ref.hive->Tree();
        *path = &theRootPath;
        return ERROR_SUCCESS;
    }
    KeyHandle& h = *ref.handle;
    if (h.generation != ref.hive->Generation()) {
        h.node = FindKey(ref.hive->Tree(), *h.path);
        h.generation = ref.hive->Generation();
    }
    if (!h.node || h.node->Deleted())
        return ERROR_KEY_DELETED;
    *node = h.node;
    *path = h.path.get();
    return ERROR_SUCCESS;
}

LONG KeyOf(KeyRef& ref, std::shared_ptr<RegNode>* node, RegKeyPath* path) {
    const RegKeyPath* found = nullptr;
    LONG result = KeyOf(ref, node, &found);
    if (result == ERROR_SUCCESS)
        *path = *found;
    return result;
}

HKEY AddHandle(std::shared_ptr<KeyHandle> handle) {
    Handles& handles = TheHandles();
    std::lock_guard guard(handles.lock);
    uintptr_t value = handles.next;
    handles.next += 4; // never reused: a closed handle stays invalid
    handles.open.emplace(value, std::move(handle));
    return reinterpret_cast<HKEY>(value);
}

bool RemoveHandle(HKEY key) {
    Handles& handles = TheHandles();
    std::lock_guard guard(handles.lock);
    return handles.open.erase(reinterpret_cast<uintptr_t>(key)) != 0;
}

} // namespace winhost::host::reg
