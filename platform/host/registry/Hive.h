// One hive of the machine: its .reg file, shared by every process, and this process's
// tree of it. Every use holds Lock() and calls Refresh() first. While the count of the
// hive's changes (HiveCounter) stands where this process last saw it, nothing is looked
// at; otherwise, and at least every kLookEvery, the file is looked at (one stat()): only
// the appended tail is read when it grew, and the whole file is parsed only when it was
// replaced (compacted) by another process.
#pragma once

#include "host/registry/HiveCounter.h"
#include "host/registry/HiveFile.h"
#include "host/registry/RegFormat.h"
#include "winhost/forksafe.h"
#include "winhost/types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace winhost::host::reg {

// Where a hive's files are, and who keeps them.
struct HivePlace {
    std::string path;      // the hive
    std::string lockPath;  // its writers' lock
    std::string countPath; // the count of its changes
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
    // LastProblem(). Changes that writers made are seen at once; what was done to the
    // file around the registry (an edit by hand, a new owner or mode, a removed folder)
    // at the next look at the file: the next change of this process, or within
    // kLookEvery.
    LONG Refresh();

    const std::shared_ptr<RegNode>& Tree() const { return myTree; }
    // Changes whenever the tree was built anew, so that handles find their keys again.
    uint64_t Generation() const { return myGeneration; }
    // Changes whenever anything of the tree may have changed: what was planned against the
    // tree holds while it stands.
    uint64_t Version() const { return myVersion; }

    // The keys found from the root by the path texts callers gave, so that a path asked
    // for again is not taken apart and walked again. A key stands while it is not deleted
    // and the tree is the same. Under Lock().
    std::shared_ptr<RegNode> FoundKey(std::string_view pathText,
                                      std::shared_ptr<const RegKeyPath>* names);
    void RememberFoundKey(std::string_view pathText, const std::shared_ptr<RegNode>& node,
                          const RegKeyPath& names);

    // One change, machine-wide: under the hive's file lock, with the tree up to date,
    // plan validates and tells the changes to make (none: nothing happens); they are
    // appended to the file as one fragment and applied to the tree.
    // user is the caller's effective user (CallerUser()): the files kept open are those
    // it opened.
    using Plan = std::function<LONG(const RegNode& tree, std::vector<RegOp>* ops)>;
    LONG Change(const Plan& plan, unsigned user);

    // How long a tree is trusted without a look at the file while the count stands still
    // (milliseconds of the machine's clock).
    static constexpr int64_t kLookEvery = 1000;

private:
    LONG Look();
    LONG RefreshTo(const FileState& now);
    bool CountStandsStill() const;
    void LookAtCounter(bool forWriting);
    void ForgetAfterFork(unsigned user);
    LONG TakeWriterLock(FileState* now);
    // Appends a change at the committed end of the file, whose size is now size.
    LONG Append(const std::string& change, uint64_t size);
    void ForgetAppendFile();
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

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    struct Found {
        std::weak_ptr<RegNode> node;
        std::shared_ptr<const RegKeyPath> names;
    };

    RegRoot myRoot;
    HivePlace myPlace;
    ForkSafeMutex myLock;
    HiveLock myWriterLock;
    HiveCounter myCounter;
    int myAppendFd = -1;      // the file myFile describes, open for appending
    FileState myAppendFile;   // the file it is
    unsigned myForkEpoch = 0; // of the process that opened the kept files
    unsigned myOpenedBy = 0;  // the effective user that opened them

    std::shared_ptr<RegNode> myTree;
    uint64_t myGeneration = 0;
    uint64_t myVersion = 0;
    bool myLoaded = false;
    FileState myFile;        // the file the tree stands for
    uint64_t myConsumed = 0; // bytes of it that the tree holds
    unsigned myLines = 0;    // lines in them
    uint64_t myCompactSize = 0;
    unsigned myLastChange = 0;
    bool myForeign = false; // not in the appendable form (UTF-16): read whole, rewrite first
    LONG myRefusal = 0;     // why the file is not used (it does not parse, or is not trusted)
    bool myTidied = false;  // the leftovers of killed writers removed in this process
    bool myCountSeen = false;
    uint64_t mySeenCount = 0;      // the count the tree stands for (settled: even)
    int64_t myLookedAt = 0;        // when the file was last looked at (steady clock)
    int64_t myCounterLookedAt = 0; // when the count's file was last looked for or at
    bool myCounterLookedForWriting = false;
    FileState myLeftFile;        // the file as this process's last change left it
    int64_t myFoldersMadeAt = 0; // when the folders were last made or found trusted
    std::unordered_map<std::string, Found, TextHash, std::equal_to<>> myFoundKeys;
    uint64_t myFoundGeneration = 0; // the tree they were found in
};

// The last problem of the registry files in this process (a file that does not parse,
// one that cannot be read or written), for the tools to show.
std::string LastProblem();
void ReportProblem(const std::string& problem);

// Error numbers of the registry for an errno value of a file operation.
LONG ReadError(int error);
LONG WriteError(int error);

} // namespace winhost::host::reg
