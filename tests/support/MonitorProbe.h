// Probes of the monitor classes for their tests.
#pragma once

namespace Zorvik::Threads {
class ThreadMonitor;
}

namespace lumo::test {

// Whether another thread could take the monitor right now (it gives it back at once).
bool FreeForOthers(Zorvik::Threads::ThreadMonitor& monitor);

} // namespace lumo::test
