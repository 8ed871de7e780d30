// The base of every object that a HANDLE reaches.
#pragma once

#include <memory>

namespace winhost::host {

// Objects are shared: the handle table, running waits and the owners of mutexes hold them,
// so that closing a handle never pulls an object from under a thread that uses it.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;
};

} // namespace winhost::host
