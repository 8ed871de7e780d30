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
#include <vector>

namespace winhost::host::reg {

class Hive {
public:
    Hive(RegRoot root, std::string path, bool adminOnly);

    RegRoot Root() const { return myRoot; }
    // Whether writing needs an administrator.
    bool AdminOnly() const { return myAdminOnly; }
    const std::string& Path() const { return myPath; }

    ForkSafeMutex& Lock() { return myLock; }

    // Brings the tree up to date with the file. ERROR_BADDB while the file does not
    // parse (the problem is told through LastProblem()).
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
    LONG FullLoad();
    LONG LoadTail();
    LONG Broken(std::string problem, const FileState& state);
    LONG CreateFile(const std::string& change);
    void Compact();

    RegRoot myRoot;
    std::string myPath;
    std::string myLockPath;
    bool myAdminOnly;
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
    bool myBroken = false;  // the file does not parse
};

// The last problem of the registry files in this process (a file that does not parse,
// one that cannot be read or written), for the tools to show.
std::string LastProblem();
void ReportProblem(const std::string& problem);

// Error numbers of the registry for an errno value of a file operation.
LONG ReadError(int error);
LONG WriteError(int error);

} // namespace winhost::host::reg
