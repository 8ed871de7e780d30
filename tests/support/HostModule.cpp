#include "support/HostModule.h"

#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace lumo::test {

HostModule::HostModule(const std::string& hostPath)
    : myHandle(dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!myHandle)
        myError = dlerror();
}

HostModule::~HostModule() {
    Unload();
}

void* HostModule::Symbol(const char* name) const {
    return myHandle ? dlsym(myHandle, name) : nullptr;
}

bool HostModule::Unload() {
    if (!myHandle)
        return true;
    bool unloaded = dlclose(myHandle) == 0;
    myHandle = nullptr;
    return unloaded;
}

bool HostHoldsModule(const std::string& hostPath) {
    void* handle = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle); // the probe's own reference
    return true;
}

bool IsMapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(fileName) != std::string::npos)
            return true;
    return false;
}

bool WaitForThreadToEnd(unsigned long threadId, std::chrono::milliseconds timeout) {
    std::string task = "/proc/self/task/" + std::to_string(threadId);
    auto end = std::chrono::steady_clock::now() + timeout;
    struct stat st {};
    while (stat(task.c_str(), &st) == 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace lumo::test
