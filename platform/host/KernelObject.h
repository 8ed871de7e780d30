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

    // The kind of an object: the address of a tag of its class. Every lookup of a handle
    // asks it, so it is one virtual call instead of a search of the class hierarchy.
    using Kind = const void*;
    virtual bool IsKind(Kind kind) const { return false; }
};

// Declares the kind tag of a class and answers for it and for its base's kinds.
#define WINHOST_OBJECT_KIND(Base)                                                                  \
    static constexpr char kKind = 0;                                                               \
    bool IsKind(Kind kind) const override {                                                        \
        return kind == &kKind || Base::IsKind(kind);                                               \
    }

} // namespace winhost::host
