// A name lookup bounded in time: it runs on a thread of its own, and a caller waits for it
// at most the time-out. A lookup that outlives its caller finishes on its own and its
// thread then destroys itself; its result is lost.
//
// At most kMaxLookups lookups run at once, those whose callers stopped waiting included:
// while a name service hangs, further lookups are refused and answer as failed ones
// (0.0.0.0), instead of leaving a thread behind each. What a lookup and its caller share
// is owned by both, so a lookup that completes after its caller has gone touches nothing
// the caller owned.
#pragma once

#include "foundation/Thread.h"
#include "net/IPAddress.h"
#include "winhost/types.h"

#include <memory>
#include <string>

namespace Zorvik::Net {

class LookupThread : public Threads::Thread {
public:
    // anAddress: the address the name resolves to (port 0), or 0.0.0.0:0 when it did not
    // resolve within the time-out or the lookup was refused.
    static void Lookup(IPAddress& anAddress, const char* aName, DWORD aTimeout);

    int Run(int aParameter) override;
    ~LookupThread() override = default;

    // How many lookups run now (the waited-for and the abandoned).
    static int RunningLookups();
    static constexpr int kMaxLookups = 4;

private:
    // The name and the result, shared by the caller and the thread.
    struct Shared;
    explicit LookupThread(std::shared_ptr<Shared> aShared);
    // The last of the caller and the thread to be done with a lookup frees its place.
    static void Done(Shared& aShared);

    std::shared_ptr<Shared> myShared;
};

} // namespace Zorvik::Net
