// Whether this process runs in a network namespace of its own. The simulator sends
// broadcasts; from the computer's own namespace they would reach a real network.
#pragma once

#include <string>

namespace lumo::printserver {

// True when this process's network namespace is provably not the initial one. False,
// with the reason, when it is, or when that cannot be told (then we must assume it is).
bool InPrivateNetwork(std::string* reason);

} // namespace lumo::printserver
