// The keys this process has open, and the hives behind the predefined keys.
#pragma once

#include "host/registry/Hive.h"
#include "winhost/types.h"

#include <memory>

namespace winhost::host::reg {

// An open key: where it is, what it may do, and the key itself while the tree it was
// found in is current (else it is found again by its path).
struct KeyHandle {
    Hive* hive = nullptr;
    std::shared_ptr<const RegKeyPath> path; // the names as the keys spell them
    REGSAM access = 0;
    std::shared_ptr<RegNode> node;
    uint64_t generation = 0;
};

// What a key handle stands for: a predefined root (no handle) or an open key.
struct KeyRef {
    Hive* hive = nullptr;
    std::shared_ptr<KeyHandle> handle;
    REGSAM access = 0;
};

// The hive of a root: HKEY_CURRENT_USER is the calling user's own.
Hive& HiveOf(RegRoot root);

// Whether the key is one of the predefined roots.
bool IsPredefinedKey(HKEY key);

// ERROR_INVALID_HANDLE for a key that is neither predefined nor open.
LONG LookUpKey(HKEY key, KeyRef* ref);

// The key a reference stands for, with the hive locked and refreshed:
// ERROR_KEY_DELETED when it is gone.
LONG KeyOf(KeyRef& ref, std::shared_ptr<RegNode>* node, RegKeyPath* path);
// The same, with the path where the reference keeps it (valid while ref lives).
LONG KeyOf(KeyRef& ref, std::shared_ptr<RegNode>* node, const RegKeyPath** path);

// The caller's identity (its effective user), and whether it is an administrator (asked
// once per identity of the process).
unsigned CallerUser();
bool IsAdminUser(unsigned user);
bool CallerIsAdmin();

HKEY AddHandle(std::shared_ptr<KeyHandle> handle);
bool RemoveHandle(HKEY key);

} // namespace winhost::host::reg
