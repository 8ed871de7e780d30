// An owned reference to a COM interface: released when the owner goes or takes another.
#pragma once

#include "winhost/com.h"

#include <utility>

namespace Zorvik::Com {

template <class T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : myPointer(std::exchange(other.myPointer, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            myPointer = std::exchange(other.myPointer, nullptr);
        }
        return *this;
    }

    T* Get() const { return myPointer; }
    T* operator->() const { return myPointer; }
    explicit operator bool() const { return myPointer != nullptr; }

    // For a call that gives out a reference: the one held so far is released first.
    T** Out() {
        Reset();
        return &myPointer;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    void Reset() {
        if (T* p = std::exchange(myPointer, nullptr))
            p->Release();
    }

private:
    T* myPointer = nullptr;
};

} // namespace Zorvik::Com
