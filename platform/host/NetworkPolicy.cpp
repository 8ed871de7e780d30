#include "host/NetworkPolicy.h"

#include "winhost/debug.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace winhost::host {
namespace {

std::string Dotted(ULONG a) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (a >> 24) & 255, (a >> 16) & 255,
                  (a >> 8) & 255, a & 255);
    return text;
}

// How many refused addresses are told; beyond that the refusals are silent.
constexpr size_t kToldAtMost = 64;

} // namespace

bool NetworkPolicy::Restricted() {
    return hosted::Config().network != "open" && hosted::InComputersNetworkNamespace();
}

namespace {
// What the policy has told already, once per key.
struct Told {
    ForkSafeMutex lock;
    std::set<std::string> keys;
};
Told& TheTold() {
    static auto* told = new Told; // no exit handler
    return *told;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheTold(), true); // see winhost/forksafe.h
} // namespace

void NetworkPolicy::Tell(const std::string& what, const std::string& key) {
    Told& told = TheTold();
    {
        std::lock_guard guard(told.lock);
        if (told.keys.size() >= kToldAtMost || !told.keys.insert(key).second)
            return;
    }
    std::string text = "winhost: the machine's network policy refused " + what +
                       ": this process runs in the computer's own network namespace and " +
                       hosted::MachineRoot() +
                       "/machine.conf says network=isolated. Run it inside a private "
                       "network (./lumo net -- COMMAND), or set network=open there to use "
                       "the real network.\n";
    std::fputs(text.c_str(), stderr);
    OutputDebugStringA(text.c_str());
}

bool NetworkPolicy::MaySendTo(ULONG address, USHORT port) {
    if ((address >> 24) == 127 || !Restricted())
        return true;
    Tell("to send to " + Dotted(address) + ":" + std::to_string(port), Dotted(address));
    return false;
}

bool NetworkPolicy::MayAskResolver(const std::string& name) {
    if (!Restricted())
        return true;
    Tell("to ask the system's resolver for '" + name +
             "' (names in C:\\Windows\\System32\\drivers\\etc\\hosts of the machine are "
             "looked up without it)",
         "name:" + name);
    return false;
}

} // namespace winhost::host
