#include "host/registry/Hive.h"

#include "host/registry/HiveJournal.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <unistd.h>

namespace winhost::host::reg {

namespace {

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
    : myRoot(root), myPlace(std::move(place)), myTree(std::make_shared<RegNode>(u"")) {}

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
    FileState now;
    if (int e = StatFile(myPlace.path, &now); e != 0) {
        ReportProblem("cannot look at " + myPlace.path + ": " + std::strerror(e));
        return ReadError(e);
    }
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
    host::RemoveLeftovers(FolderOf(myPlace.path), {NameOf(TemporaryPrefix(myPlace.path)),
                                                   NameOf(myPlace.lockPath) + ".new"});
    myTidiedBy = static_cast<long>(getpid());
}

LONG Hive::CreateFile(const std::string& change) {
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

LONG Hive::Change(const Plan& plan) {
    if (LONG r = MakeFolders(); r != ERROR_SUCCESS)
        return r;
    HiveLock lock(myPlace.lockPath, LockProtection());
    if (lock.Error() == EPERM) {
        ReportProblem(myPlace.name + ": not written: its lock " + myPlace.lockPath + " " +
                      lock.Problem());
        return ERROR_ACCESS_DENIED;
    }
    if (lock.Error() != 0) {
        ReportProblem("cannot lock " + myPlace.lockPath + ": " + std::strerror(lock.Error()));
        return WriteError(lock.Error());
    }
    // What writers that were killed left: the first change of each process removes it.
    if (myTidiedBy != static_cast<long>(getpid()))
        RemoveLeftovers();
    if (LONG r = Refresh(); r != ERROR_SUCCESS)
        return r;
    std::vector<RegOp> ops;
    if (LONG r = plan(*myTree, &ops); r != ERROR_SUCCESS || ops.empty())
        return r;
    if (myFile.exists && myForeign)
        Compact(); // the file must be ours before anything is appended to it
    if (myFile.exists && myForeign)
        return ERROR_CANTWRITE;

    unsigned number = myLastChange + 1;
    std::string change = FormatChange(number, myRoot, ops);
    DWORD injected = ERROR_CANTWRITE;
    std::string problem;
    if (faults::Hit("registry.write", &injected)) {
        // As a writer killed half-way: part of the fragment stays in the file.
        if (myFile.exists)
            WriteTorn(myPlace.path, myFile, myConsumed,
                      std::string_view(change).substr(0, change.size() / 2), DataProtection(),
                      &problem);
        return static_cast<LONG>(injected);
    }
    if (!myFile.exists) {
        if (LONG r = CreateFile(change); r != ERROR_SUCCESS)
            return r;
    } else {
        int e = WriteAt(myPlace.path, myFile, myConsumed, change, DataProtection(), &problem);
        if (e == ESTALE)
            myLoaded = false; // replaced behind the lock's back: read it anew next time
        if (e == EPERM)
            return Refuse(ERROR_ACCESS_DENIED, "not written: it " + problem, myFile);
        if (e != 0) {
            ReportProblem("cannot write " + myPlace.path + ": " + std::strerror(e));
            return WriteError(e);
        }
        myConsumed += change.size();
    }
    myFile.size = myConsumed;
    myLines += static_cast<unsigned>(std::count(change.begin(), change.end(), '\n'));
    myLastChange = number;
    try {
        for (const RegOp& op : ops)
            ApplyOp(*myTree, op);
    } catch (...) {
        myLoaded = false; // the file has the change; the tree is read anew from it
        throw;
    }
    if (myConsumed - myCompactSize > std::max<uint64_t>(kMinJournal, myCompactSize))
        Compact();
    return ERROR_SUCCESS;
}

void Hive::Compact() {
    RemoveLeftovers();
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
