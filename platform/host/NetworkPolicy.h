// The machine's network policy: in the computer's own network namespace with
// network=isolated (machine.conf, the default), nothing is sent to any address but
// loopback and the system's resolver is not asked. Everywhere else (a private namespace,
// or network=open) everything is allowed.
#pragma once

#include "winhost/types.h"

#include <string>

namespace winhost::host {

class NetworkPolicy {
public:
    // Whether the policy lets this process send to the address (host order). A refusal
    // is told once per address on standard error and the debugger output.
    static bool MaySendTo(ULONG hostOrderAddress, USHORT port);
    // Whether the policy lets this process ask the system's resolver for the name.
    static bool MayAskResolver(const std::string& name);

private:
    static bool Restricted();
    static void Tell(const std::string& what, const std::string& key);
};

} // namespace winhost::host
