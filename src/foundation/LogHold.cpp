#include "foundation/LogHold.h"

#include "foundation/Log.h"
#include "winhost/lasterror.h"
#include "winhost/thread.h"

#include <cstring>

namespace Zorvik::Util {
namespace {

// The hold of each thread, in a slot of the platform's: a module loaded at run time keeps
// no thread-local variables of its own. The log is written between a failure and the
// caller's look at the last error, so the slot's calls leave that alone.
class HoldSlot {
public:
    HoldSlot() : myIndex(winhost::TlsAlloc()) {}
    ~HoldSlot() {
        if (myIndex != winhost::TLS_OUT_OF_INDEXES)
            winhost::TlsFree(myIndex);
    }
    HoldSlot(const HoldSlot&) = delete;
    HoldSlot& operator=(const HoldSlot&) = delete;

    LogHold* Get() const {
        if (myIndex == winhost::TLS_OUT_OF_INDEXES)
            return nullptr;
        DWORD error = GetLastError();
        auto* hold = static_cast<LogHold*>(winhost::TlsGetValue(myIndex));
        SetLastError(error);
        return hold;
    }
    // False when the process has no slot left: records are then written, never held.
    bool Set(LogHold* aHold) {
        if (myIndex == winhost::TLS_OUT_OF_INDEXES)
            return false;
        DWORD error = GetLastError();
        bool set = winhost::TlsSetValue(myIndex, aHold);
        SetLastError(error);
        return set;
    }

private:
    DWORD myIndex;
};

// Made while the module loads (see winhost/forksafe.h), freed when it is unloaded.
HoldSlot theHolds;

} // namespace

LogHold::LogHold() : myOuter(theHolds.Get()), myEnded(false) {
    theHolds.Set(this);
}

LogHold::~LogHold() {
    End();
}

void LogHold::End() {
    if (myEnded)
        return;
    myEnded = true;
    theHolds.Set(myOuter);
}

LogHold* LogHold::OfThisThread() {
    return theHolds.Get();
}

void LogHold::Keep(int aLevel, const char* aTag, const char* aText) {
    try {
        if (myFirstError.empty() && aTag && std::strcmp(aTag, ":E:") == 0)
            myFirstError = aText;
        myRecords.emplace_back(aLevel, aText);
    } catch (...) {
        // A record that cannot be kept is lost, as one the log cannot write.
    }
}

std::string LogHold::FirstError() const {
    return myFirstError;
}

void LogHold::Release() {
    End();
    for (auto& [level, text] : myRecords)
        Log::Instance().WriteFormatted(level, text.c_str());
    myRecords.clear();
}

} // namespace Zorvik::Util
