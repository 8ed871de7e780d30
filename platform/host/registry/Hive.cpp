#include "host/registry/Hive.h"

#include "host/Clock.h"
#include "host/ForkHooks.h"
#include "host/registry/HiveJournal.h"
#include "host/registry/OpApplier.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <unistd.h>

namespace winhost::host::reg {

namespace {

// So many paths are remembered at most (then forgotten all at once): a caller that asks
// for ever new paths costs bounded memory.
constexpr size_t kMaxFoundKeys = 4096;

// The appended changes may grow to the size of the compact part (and at least this)
// before a writer compacts: each change then pays a constant share of the rewrite.
constexpr uint64_t kMinJournal = 64 * 1024;

// The last problem, and each told once.
struct Problems {
    ForkSafeMutex lock;
    std::string last;
    std::set<std::string> told;
};
Problems& TheProblems() {
    static auto* problems = new Problems; // for the process's life
    return *problems;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheProblems(), true); // see winhost/forksafe.h

// Counts the forks that made this process: the files a hive keeps open are opened anew
// in a child, whose inherited lock would be its parent's.
std::atomic<unsigned> theForkEpoch{0};
void CountFork() {
    theForkEpoch.fetch_add(1, std::memory_order_relaxed);
}
[[maybe_unused]] const bool theForkCounted = (AddForkHook({nullptr, nullptr, CountFork}), true);

int64_t Now() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Whether a moment of Now() lies less than the machine's kLookEvery back.
bool Lately(int64_t at) {
    static const int64_t period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      RealDuration(static_cast<DWORD>(Hive::kLookEvery)))
                                      .count();
    return at != 0 && Now() - at < period;
}

} // namespace

std::string LastProblem() {
    Problems& problems = TheProblems();
    std::lock_guard guard(problems.lock);
    return problems.last;
}

void ReportProblem(const std::string& problem) {
    Problems& problems = TheProblems();
    std::lock_guard guard(problems.lock);
    problems.last = problem;
    // Once per problem on stderr, so that a service's log shows why its registry fails.
    if (problems.told.insert(problem).second)
        std::fprintf(stderr, "winhost: registry: %s\n", problem.c_str());
}

LONG ReadError(int error) {
    return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
}

LONG WriteError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    default:
        return ERROR_CANTWRITE;
    }
}

Hive::Hive(RegRoot root, HivePlace place)
    : myRoot(root), myPlace(std::move(place)),
      myWriterLock(myPlace.lockPath, myPlace.adminOnly ? kAdministratorsLock : kUsersLock),
      myCounter(myPlace.countPath), myTree(std::make_shared<RegNode>(u"")) {}

std::shared_ptr<RegNode> Hive::FoundKey(std::string_view pathText,
                                        std::shared_ptr<const RegKeyPath>* names) {
    if (myFoundGeneration != myGeneration)
        return nullptr;
    auto it = myFoundKeys.find(pathText);
    if (it == myFoundKeys.end())
        return nullptr;
    std::shared_ptr<RegNode> node = it->second.node.lock();
    if (!node || node->Deleted())
        return nullptr;
    *names = it->second.names;
    return node;
}

void Hive::RememberFoundKey(std::string_view pathText, const std::shared_ptr<RegNode>& node,
                            const RegKeyPath& names) {
    if (myFoundGeneration != myGeneration || myFoundKeys.size() >= kMaxFoundKeys) {
        myFoundKeys.clear();
        myFoundGeneration = myGeneration;
    }
    myFoundKeys.insert_or_assign(std::string(pathText),
                                 Found{node, std::make_shared<const RegKeyPath>(names)});
}

const Protection& Hive::DataProtection() const {
    return myPlace.adminOnly ? kAdministratorsData : kUsersData;
}

const Protection& Hive::LockProtection() const {
    return myPlace.adminOnly ? kAdministratorsLock : kUsersLock;
}

LONG Hive::Refuse(LONG error, const std::string& problem, const FileState& state) {
    myRefusal = error;
    myLoaded = true;
    myFile = state;
    myConsumed = state.size;
    ReportProblem(myPlace.name + ": " + problem);
    return error;
}

LONG Hive::ReadFailed(int error, const std::string& problem, const FileState& seen) {
    if (error == EPERM)
        return Refuse(ERROR_ACCESS_DENIED, "not used: it " + problem, seen);
    ReportProblem("cannot read " + myPlace.path + ": " + std::strerror(error));
    return ReadError(error);
}

LONG Hive::Refresh() {
    DWORD injected = ERROR_CANTREAD;
    if (faults::Hit("registry.read", &injected))
        return static_cast<LONG>(injected);
    if (CountStandsStill())
        return ERROR_SUCCESS;
    return Look();
}

bool Hive::CountStandsStill() const {
    return myCountSeen && myLoaded && myRefusal == ERROR_SUCCESS &&
           myCounter.Value() == mySeenCount && Lately(myLookedAt);
}

LONG Hive::Look() {
    LookAtCounter(false);
    // Read before the file is looked at: a change after the look moves it again.
    uint64_t count = myCounter.Value();
    FileState now;
    myCountSeen = false;
    if (int e = StatFile(myPlace.path, &now); e != 0) {
        ReportProblem("cannot look at " + myPlace.path + ": " + std::strerror(e));
        return ReadError(e);
    }
    LONG result = RefreshTo(now);
    myLookedAt = Now();
    mySeenCount = count;
    myCountSeen = result == ERROR_SUCCESS && myCounter.Attached() && HiveCounter::Settled(count);
    return result;
}

void Hive::LookAtCounter(bool forWriting) {
    // Looked for lately, for what is needed now: what was found stands.
    if (Lately(myCounterLookedAt) && (myCounterLookedForWriting || !forWriting))
        return;
    myCounterLookedAt = Now();
    myCounterLookedForWriting = forWriting;
    if (myCounter.Attached() && (myCounter.Writable() || !forWriting) &&
        myCounter.StillUsable(DataProtection()))
        return;
    std::string problem;
    // One that cannot be had or is not to be trusted is not used: the file is looked at
    // at every call then, as without it.
    myCounter.Attach(DataProtection(), forWriting, &problem);
}

LONG Hive::RefreshTo(const FileState& now) {
    if (myLoaded && now.SameLook(myFile) && now.size == myConsumed)
        return myRefusal;
    if (myLoaded && myRefusal == ERROR_SUCCESS && !myForeign && now.exists &&
        now.SameLook(myFile) && now.size > myConsumed)
        return LoadTail();
    return FullLoad(now);
}

LONG Hive::FullLoad(const FileState& seen) {
    for (const auto& [folder, kind] : myPlace.folders)
        if (std::string problem = DistrustFolder(folder, kind); !problem.empty())
            return Refuse(ERROR_ACCESS_DENIED, "not used: its folder " + folder + " " + problem,
                          seen);
    FileState state;
    std::string bytes, problem;
    if (int e = ReadFileFrom(myPlace.path, 0, DataProtection(), &state, &bytes, &problem); e != 0)
        return ReadFailed(e, problem, seen);
    auto tree = std::make_shared<RegNode>(u"");
    JournalScan scan;
    bool foreign = false;
    if (state.exists && !bytes.empty()) {
        std::string text;
        if (!DecodeRegText(bytes, &text, &foreign))
            return Refuse(ERROR_BADDB, "UTF-16 text of an odd number of bytes", state);
        RegParseError error;
        if (!ScanJournal(text, true, 1, myRoot, *tree, &scan, &error))
            return Refuse(ERROR_BADDB, error.Text(), state);
        if (foreign) {
            scan.consumed = bytes.size();
            scan.compactEnd = bytes.size();
        }
    }
    myTree = std::move(tree);
    ++myGeneration;
    ++myVersion;
    myLoaded = true;
    myRefusal = ERROR_SUCCESS;
    myForeign = foreign;
    myFile = state;
    myConsumed = scan.consumed;
    myLines = scan.lines;
    myCompactSize = scan.compactEnd;
    myLastChange = scan.lastChange;
    return ERROR_SUCCESS;
}

LONG Hive::LoadTail() {
    FileState state;
    std::string bytes, problem;
    if (int e = ReadFileFrom(myPlace.path, myConsumed, DataProtection(), &state, &bytes, &problem);
        e != 0)
        return ReadFailed(e, problem, myFile);
    if (!state.SameLook(myFile) || state.size < myConsumed)
        return FullLoad(state); // replaced between the look and the read
    JournalScan scan;
    RegParseError error;
    bool scanned = false;
    ++myVersion;
    try {
        scanned = ScanJournal(bytes, false, myLines + 1, myRoot, *myTree, &scan, &error);
    } catch (...) {
        myLoaded = false; // part of the tail may be applied: the next look reads it all
        throw;
    }
    if (!scanned) {
        // Part of the tail may be applied: the tree is rebuilt once the file is mended.
        myTree = std::make_shared<RegNode>(u"");
        ++myGeneration;
        return Refuse(ERROR_BADDB, error.Text(), state);
    }
    myConsumed += scan.consumed;
    myLines += scan.lines;
    if (scan.lastChange)
        myLastChange = scan.lastChange;
    return ERROR_SUCCESS;
}

LONG Hive::MakeFolders() {
    const std::string& administrators = hosted::Config().administrators;
    for (const auto& [folder, kind] : myPlace.folders) {
        std::string problem;
        int e = MakeFolder(folder, kind, administrators, &problem);
        if (e == EPERM) {
            ReportProblem(myPlace.name + ": not written: its folder " + folder + " " + problem);
            return ERROR_ACCESS_DENIED;
        }
        if (e != 0) {
            ReportProblem("cannot make the registry folder " + folder + ": " + std::strerror(e));
            return WriteError(e);
        }
    }
    return ERROR_SUCCESS;
}

void Hive::RemoveLeftovers() {
    host::RemoveLeftovers(FolderOf(myPlace.path),
                          {NameOf(TemporaryPrefix(myPlace.path)), NameOf(myPlace.lockPath) + ".new",
                           NameOf(myPlace.countPath) + ".new"});
    myTidied = true;
}

void Hive::ForgetAfterFork(unsigned user) {
    unsigned epoch = theForkEpoch.load(std::memory_order_relaxed);
    if (epoch == myForkEpoch && user == myOpenedBy)
        return;
    // A child shares the descriptors of its parent; a process that became another user
    // keeps nothing it opened as the one before.
    myWriterLock.Forget();
    ForgetAppendFile();
    if (user != myOpenedBy) {
        myCounter.Detach();
        myCountSeen = false;
        myCounterLookedAt = 0; // looked for anew, as this user
    }
    if (epoch != myForkEpoch)
        myTidied = false; // the first change of every process tidies
    myForkEpoch = epoch;
    myOpenedBy = user;
}

LONG Hive::TakeWriterLock(FileState* now) {
    std::string problem;
    // The file as this process left it under the lock, lately: nobody has written it
    // since, so the lock held open is still the one of its name.
    if (myWriterLock.IsOpen() && Lately(myFoldersMadeAt) && myWriterLock.Take(&problem) == 0) {
        if (StatFile(myPlace.path, now) == 0 && now->exists && now->SameLook(myLeftFile) &&
            now->size == myLeftFile.size)
            return ERROR_SUCCESS;
        myWriterLock.Give();
    }
    // Otherwise a lock whose file has lost its name (the folder made anew, say) locks
    // nobody out: the one of the name is taken.
    if (myWriterLock.IsOpen() && !myWriterLock.StillThere())
        myWriterLock.Forget();
    if (LONG r = MakeFolders(); r != ERROR_SUCCESS)
        return r;
    myFoldersMadeAt = Now();
    if (int e = myWriterLock.Take(&problem); e != 0) {
        if (e == EPERM) {
            ReportProblem(myPlace.name + ": not written: its lock " + myPlace.lockPath + " " +
                          problem);
            return ERROR_ACCESS_DENIED;
        }
        ReportProblem("cannot lock " + myPlace.lockPath + ": " + std::strerror(e));
        return WriteError(e);
    }
    // What writers that were killed left: the first change of each process removes it.
    if (!myTidied)
        RemoveLeftovers();
    if (int e = StatFile(myPlace.path, now); e != 0) {
        myWriterLock.Give();
        ReportProblem("cannot look at " + myPlace.path + ": " + std::strerror(e));
        return ReadError(e);
    }
    return ERROR_SUCCESS;
}

void Hive::ForgetAppendFile() {
    if (myAppendFd >= 0)
        close(myAppendFd);
    myAppendFd = -1;
}

LONG Hive::Append(const std::string& change, uint64_t size) {
    if (myAppendFd >= 0 && !myAppendFile.SameFile(myFile))
        ForgetAppendFile();
    std::string problem;
    int e = 0;
    if (myAppendFd < 0) {
        e = OpenForAppending(myPlace.path, myFile, DataProtection(), &myAppendFd, &problem);
        if (e == 0)
            myAppendFile = myFile;
    }
    if (e == 0)
        e = WriteAt(myAppendFd, size, myConsumed, change);
    if (e == ESTALE)
        myLoaded = false; // replaced behind the lock's back: read it anew next time
    if (e == EPERM)
        return Refuse(ERROR_ACCESS_DENIED, "not written: it " + problem, myFile);
    if (e != 0) {
        ReportProblem("cannot write " + myPlace.path + ": " + std::strerror(e));
        return WriteError(e);
    }
    myConsumed += change.size();
    return ERROR_SUCCESS;
}

LONG Hive::CreateFile(const std::string& change) {
    ForgetAppendFile();
    // A new hive appears whole, header and first change together.
    std::string text = std::string(kHeader) + "\n" + change;
    FileState state;
    if (int e = ReplaceFile(myPlace.path, text, DataProtection(), &state); e != 0) {
        ReportProblem("cannot write " + myPlace.path + ": " + std::strerror(e));
        return WriteError(e);
    }
    myFile = state;
    myConsumed = text.size();
    myCompactSize = 0;
    return ERROR_SUCCESS;
}

LONG Hive::Change(const Plan& plan, unsigned user) {
    ForgetAfterFork(user);
    // A change always looks at the file: whatever it finds, later reads see too.
    myCountSeen = false;
    FileState now;
    if (LONG r = TakeWriterLock(&now); r != ERROR_SUCCESS)
        return r;
    HeldLock held(myWriterLock);
    LookAtCounter(true);
    // Under the lock no writer moves the count: what the tree stands for after the look.
    uint64_t count = myCounter.Value();
    LONG refreshed = RefreshTo(now);
    myLookedAt = Now();
    myLeftFile = now;
    if (refreshed != ERROR_SUCCESS)
        return refreshed;
    mySeenCount = count;
    myCountSeen = myCounter.Attached() && HiveCounter::Settled(count);
    std::vector<RegOp> ops;
    if (LONG r = plan(*myTree, &ops); r != ERROR_SUCCESS || ops.empty())
        return r;

    // From here the file changes: readers that see the count odd look at the file.
    myCounter.Begin();
    myCountSeen = false;
    auto settle = [this](LONG result) {
        mySeenCount = myCounter.End();
        myCountSeen = myCounter.Attached();
        myLeftFile = myFile;
        return result;
    };
    if (myFile.exists && myForeign)
        Compact(); // the file must be ours before anything is appended to it
    if (myFile.exists && myForeign)
        return settle(ERROR_CANTWRITE);

    unsigned number = myLastChange + 1;
    std::string change = FormatChange(number, myRoot, ops);
    DWORD injected = ERROR_CANTWRITE;
    if (faults::Hit("registry.write", &injected)) {
        // As a writer killed half-way: part of the fragment stays in the file, and the
        // count stays odd.
        std::string problem;
        int fd = -1;
        if (myFile.exists &&
            OpenForAppending(myPlace.path, myFile, DataProtection(), &fd, &problem) == 0) {
            WriteTorn(fd, myConsumed, std::string_view(change).substr(0, change.size() / 2));
            close(fd);
        }
        return static_cast<LONG>(injected);
    }
    if (!myFile.exists) {
        if (LONG r = CreateFile(change); r != ERROR_SUCCESS)
            return settle(r);
    } else if (LONG r = Append(change, now.size); r != ERROR_SUCCESS) {
        return settle(r);
    }
    myFile.size = myConsumed;
    myLines += static_cast<unsigned>(std::count(change.begin(), change.end(), '\n'));
    myLastChange = number;
    ++myVersion;
    try {
        OpApplier applier(*myTree);
        for (const RegOp& op : ops)
            applier.Apply(op);
    } catch (...) {
        myLoaded = false; // the file has the change; the tree is read anew from it
        settle(ERROR_SUCCESS);
        myCountSeen = false;
        throw;
    }
    if (myConsumed - myCompactSize > std::max<uint64_t>(kMinJournal, myCompactSize))
        Compact();
    return settle(ERROR_SUCCESS);
}

void Hive::Compact() {
    RemoveLeftovers();
    ForgetAppendFile();
    std::string text = FormatCompact(myRoot, *myTree);
    FileState state;
    if (int e = ReplaceFile(myPlace.path, text, DataProtection(), &state); e != 0) {
        // The appended file stays valid; compacting is tried again on a later change.
        ReportProblem("cannot compact " + myPlace.path + ": " + std::strerror(e));
        return;
    }
    myFile = state;
    myConsumed = text.size();
    myCompactSize = text.size();
    myLines = static_cast<unsigned>(std::count(text.begin(), text.end(), '\n'));
    myLastChange = 0;
    myForeign = false;
}

} // namespace winhost::host::reg
