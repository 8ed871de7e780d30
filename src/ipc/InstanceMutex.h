// A named, machine-wide mutex whose mere existence marks that some instance of something
// runs (the UI marker). It has no access list, so that the processes of every user see it.
#pragma once

#include "winhost/types.h"

#include <string>

namespace Zorvik::Com {

class InstanceMutex {
public:
    // The mutex (not owned) or none; aCreatedNew tells whether this call made it.
    static HANDLE Create(const std::string& aName, bool& aCreatedNew);
    // The mutex, kept in existence for as long as the caller keeps the handle.
    static HANDLE Open(const std::string& aName);
    // Whether some process keeps the mutex (true too when it could not be made).
    static bool Exists(const std::string& aName);
};

} // namespace Zorvik::Com
