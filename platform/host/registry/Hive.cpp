#include "host/registry/Hive.h"

#include "host/registry/HiveJournal.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/forksafe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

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

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

std::string FileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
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

Hive::Hive(RegRoot root, std::string path, bool adminOnly)
    : myRoot(root), myPath(std::move(path)), myLockPath(myPath + ".lock"), myAdminOnly(adminOnly),
      myTree(std::make_shared<RegNode>(u"")) {}

LONG Hive::Broken(std::string problem, const FileState& state) {
    myBroken = true;
    myLoaded = true;
    myFile = state;
    myConsumed = state.size;
    ReportProblem(FileName(myPath) + ": " + problem);
    return ERROR_BADDB;
}

LONG Hive::Refresh() {
    DWORD injected = ERROR_CANTREAD;
    if (faults::Hit("registry.read", &injected))
        return static_cast<LONG>(injected);
    FileState now;
    if (int e = StatFile(myPath, &now); e != 0) {
        ReportProblem("cannot look at " + myPath + ": " + std::strerror(e));
        return ReadError(e);
    }
    if (myLoaded && now.SameFile(myFile) && now.size == myConsumed)
        return myBroken ? ERROR_BADDB : ERROR_SUCCESS;
    if (myLoaded && !myBroken && !myForeign && now.exists && now.SameFile(myFile) &&
        now.size > myConsumed)
        return LoadTail();
    return FullLoad();
}

LONG Hive::FullLoad() {
    FileState state;
    std::string bytes;
    if (int e = ReadFileFrom(myPath, 0, &state, &bytes); e != 0) {
        ReportProblem("cannot read " + myPath + ": " + std::strerror(e));
        return ReadError(e);
    }
    auto tree = std::make_shared<RegNode>(u"");
    JournalScan scan;
    bool foreign = false;
    if (state.exists && !bytes.empty()) {
        std::string text;
        if (!DecodeRegText(bytes, &text, &foreign))
            return Broken("UTF-16 text of an odd number of bytes", state);
        RegParseError error;
        if (!ScanJournal(text, true, 1, myRoot, *tree, &scan, &error))
            return Broken(error.Text(), state);
        if (foreign) {
            scan.consumed = bytes.size();
            scan.compactEnd = bytes.size();
        }
    }
    myTree = std::move(tree);
    ++myGeneration;
    myLoaded = true;
    myBroken = false;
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
    std::string bytes;
    if (int e = ReadFileFrom(myPath, myConsumed, &state, &bytes); e != 0) {
        ReportProblem("cannot read " + myPath + ": " + std::strerror(e));
        return ReadError(e);
    }
    if (!state.SameFile(myFile) || state.size < myConsumed)
        return FullLoad(); // replaced between the look and the read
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
        return Broken(error.Text(), state);
    }
    myConsumed += scan.consumed;
    myLines += scan.lines;
    if (scan.lastChange)
        myLastChange = scan.lastChange;
    return ERROR_SUCCESS;
}

LONG Hive::CreateFile(const std::string& change) {
    // A new hive appears whole, header and first change together.
    std::string text = std::string(kHeader) + "\n" + change;
    FileState state;
    if (int e = ReplaceFile(myPath, text, &state); e != 0) {
        ReportProblem("cannot write " + myPath + ": " + std::strerror(e));
        return WriteError(e);
    }
    myFile = state;
    myConsumed = text.size();
    myCompactSize = 0;
    return ERROR_SUCCESS;
}

LONG Hive::Change(const Plan& plan) {
    if (int e = MakeFolders(FolderOf(myPath)); e != 0) {
        ReportProblem("cannot make the registry folder " + FolderOf(myPath) + ": " +
                      std::strerror(e));
        return WriteError(e);
    }
    HiveLock lock(myLockPath);
    if (lock.Error() != 0) {
        ReportProblem("cannot lock " + myLockPath + ": " + std::strerror(lock.Error()));
        return WriteError(lock.Error());
    }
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
    if (faults::Hit("registry.write", &injected)) {
        // As a writer killed half-way: part of the fragment stays in the file.
        if (myFile.exists)
            WriteTorn(myPath, myConsumed, std::string_view(change).substr(0, change.size() / 2));
        return static_cast<LONG>(injected);
    }
    if (!myFile.exists) {
        if (LONG r = CreateFile(change); r != ERROR_SUCCESS)
            return r;
    } else {
        if (int e = WriteAt(myPath, myConsumed, change); e != 0) {
            ReportProblem("cannot write " + myPath + ": " + std::strerror(e));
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
    std::string text = FormatCompact(myRoot, *myTree);
    FileState state;
    if (int e = ReplaceFile(myPath, text, &state); e != 0) {
        // The appended file stays valid; compacting is tried again on a later change.
        ReportProblem("cannot compact " + myPath + ": " + std::strerror(e));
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
