// Modules as the host's own loader sees them, for tests that must know whether a module
// is really gone: one loaded past the platform's loader, and probes of what the host
// still holds of it (the loader's entry, the process's mappings, its threads).
#pragma once

#include <chrono>
#include <string>

namespace lumo::test {

class HostModule {
public:
    // Loads the shared object at the host path, every symbol bound at once and kept to
    // itself (as the platform loads modules).
    explicit HostModule(const std::string& hostPath);
    // Unloads it when it is still loaded.
    ~HostModule();
    HostModule(const HostModule&) = delete;
    HostModule& operator=(const HostModule&) = delete;

    bool Loaded() const { return myHandle != nullptr; }
    // Why the load failed.
    const std::string& Error() const { return myError; }
    // An exported function or object; null when there is none.
    void* Symbol(const char* name) const;
    // False when the host's loader refused to unload it.
    bool Unload();

private:
    void* myHandle = nullptr;
    std::string myError;
};

// Whether the host's loader still holds the shared object at this host path.
bool HostHoldsModule(const std::string& hostPath);

// Whether some mapping of this process is of a file whose path contains the text
// ("/TESTMOD.DLL"): a module that is really unloaded is gone from the map, also when
// its file was deleted while it was loaded.
bool IsMapped(const std::string& fileName);

// Waits (real time) until the thread of this host thread id has gone from this process;
// false when it is still there after the time-out.
bool WaitForThreadToEnd(unsigned long threadId, std::chrono::milliseconds timeout);

} // namespace lumo::test
