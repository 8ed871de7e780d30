// The count of the changes of one hive, in a small file beside it ("HKLM.count") that
// every process of the machine maps: a writer makes it odd before it touches the hive's
// file and even again after, so that a reader whose tree stands for an even count it
// still finds there knows, without looking at the hive's file, that no writer has changed
// it since. The count says only "maybe changed": what a reader then reads comes from the
// hive's file, looked at and checked as before.
//
// The file has the hive's own protection: only the hive's writers can change it (another
// user could otherwise hold it still while the hive changes), and every one of them can
// (or a change of one that cannot would go unseen). One that is not to be trusted, that
// not every writer can write, too small, or not there is not used, and readers look at
// the hive's file at every call, as without it.
#pragma once

#include "host/SharedFiles.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace winhost::host::reg {

class HiveCounter {
public:
    explicit HiveCounter(std::string path) : myPath(std::move(path)) {}
    ~HiveCounter();
    HiveCounter(const HiveCounter&) = delete;
    HiveCounter& operator=(const HiveCounter&) = delete;

    const std::string& Path() const { return myPath; }

    // Maps the file for reading, or for writing (making it when it is missing). False,
    // with the reason in *problem when one found is not to be trusted, when it cannot be.
    bool Attach(const Protection& protection, bool forWriting, std::string* problem);
    bool Attached() const { return myCount != nullptr; }
    bool Writable() const { return myWritable; }
    // Whether the file at the path is still the one mapped, and still to be used (one look
    // at the path).
    bool StillUsable(const Protection& protection) const;
    void Detach();

    // The count, 0 when not attached. Odd while a change is being made, or after a writer
    // was killed in one, until the next writer's change.
    uint64_t Value() const;
    // Around one change, by a writer that holds the hive's lock and attached for writing.
    void Begin();
    // The even count that stands for the hive as the writer left it.
    uint64_t End();

    static bool Settled(uint64_t aValue) { return aValue % 2 == 0; }

private:
    // Whether a count file of this status is to be used.
    static bool Usable(const struct stat& status, const Protection& protection);

    std::string myPath;
    uint64_t* myCount = nullptr;
    bool myWritable = false;
    uint64_t myDevice = 0;
    uint64_t myInode = 0;
};

} // namespace winhost::host::reg
