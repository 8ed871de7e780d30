// One hive of the machine: its .reg file, shared by every process, and this process's
// tree of it. Every use holds Lock() and calls Refresh() first, which costs one stat()
// while nobody changed the file, reads only the appended tail when it grew, and parses
// the whole file only when it was replaced (compacted) by another process.
#pragma once

#include "host/registry/HiveFile.h"
#include "host/registry/RegFormat.h"
#include "winhost/forksafe.h"
#include "winhost/types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace winhost::host::reg {

// Where a hive's files are, and who keeps them.
struct HivePlace {
    std::string path;      // the hive
    std::string lockPath;  // its writers' lock
    std::string name;      // the hive as problems name it ("HKLM.reg")
    bool adminOnly = true; // the administrators' (else the calling user's own)
    // The folders from the machine's registry folder down to the hive's, each made when
    // missing and trusted only when nobody else can change its entries.
    std::vector<std::pair<std::string, FolderKind>> folders;
};

class Hive {
public:
    Hive(RegRoot root, HivePlace place);

    RegRoot Root() const { return myRoot; }
    // Whether writing needs an administrator.
    bool AdminOnly() const { return myPlace.adminOnly; }
    const std::string& Path() const { return myPlace.path; }

    ForkSafeMutex& Lock() { return myLock; }

    // Brings the tree up to date with the file. ERROR_BADDB while the file does not
    // parse, ERROR_ACCESS_DENIED while it is not to be trusted (its owner or protection
    // would let others than its keepers change it); the problem is told through
    // LastProblem().
    LONG Refresh();

    const std::shared_ptr<RegNode>& Tree() const { return myTree; }
    // Changes whenever the tree was built anew, so that handles find their keys again.
    uint64_t Generation() const { return myGeneration; }

    // One change, machine-wide: under the hive's file lock, with the tree up to date,
    // plan validates and tells the changes to make (none: nothing happens); they are
    // appended to the file as one fragment and applied to the tree.
    using Plan = std::function<LONG(const RegNode& tree, std::vector<RegOp>* ops)>;
    LONG Change(const Plan& plan);

private:
    LONG FullLoad(const FileState& seen);
    LONG LoadTail();
    LONG Refuse(LONG error, const std::string& problem, const FileState& state);
    LONG ReadFailed(int error, const std::string& problem, const FileState& seen);
    LONG MakeFolders();
    void RemoveLeftovers();
    LONG CreateFile(const std::string& change);
    void Compact();
    const Protection& DataProtection() const;
    const Protection& LockProtection() const;

    RegRoot myRoot;
    HivePlace myPlace;
    ForkSafeMutex myLock;

    std::shared_ptr<RegNode> myTree;
    uint64_t myGeneration = 0;
    bool myLoaded = false;
    FileState myFile;        // the file the tree stands for
    uint64_t myConsumed = 0; // bytes of it that the tree holds
    unsigned myLines = 0;    // lines in them
    uint64_t myCompactSize = 0;
    unsigned myLastChange = 0;
    bool myForeign = false; // not in the appendable form (UTF-16): read whole, rewrite first
    LONG myRefusal = 0;     // why the file is not used (it does not parse, or is not trusted)
    long myTidiedBy = 0;    // the process that removed the leftovers of killed writers
};

// The last problem of the registry files in this process (a file that does not parse,
// one that cannot be read or written), for the tools to show.
std::string LastProblem();
void ReportProblem(const std::string& problem);

// Error numbers of the registry for an errno value of a file operation.
LONG ReadError(int error);
LONG WriteError(int error);

} // namespace winhost::host::reg
