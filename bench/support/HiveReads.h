// The plainest reading of what the monitor's start reads of the registry, through the
// registry's own functions: every port key opened once for its printer's identity, every
// printer key opened once for its six values.
#pragma once

#include <cstddef>
#include <string>

namespace lumo::bench {

// Reads the ports and printers below the monitor's key (a path below
// HKEY_LOCAL_MACHINE): the number of values read.
size_t ReadPortsAndPrinters(const std::string& aMonitorKey);

} // namespace lumo::bench
