// Finding the print servers on the network through the monitor's own printer table and
// dispatchers, for the tools (lumo discover, the demo): a printer table on a scratch
// registry key of the user's own (the machine's monitor key is never touched), broadcast
// pings, and the printers that answered.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo::discovery {

struct FoundPrinter {
    std::string identity;
    std::string address;
    std::string name; // as its alive messages carry it (a V1 server's port names, with ",")
    int lumoMajor = 0, lumoMinor = 0; // the printer-control protocol version
    int ridaMajor = 0, ridaMinor = 0;
    int rawPort = 0;
    bool ridaV1 = false;
};

// Whether this process may broadcast: not from the computer's own network namespace
// under the machine's isolated policy. Otherwise false with one line that names the
// remedy, for the command that was refused.
bool MayBroadcast(const std::string& aCommand, std::string* aRefusal);

class Discovery {
public:
    Discovery();
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // The socket library, the scratch table and both dispatchers.
    bool Start(std::string* anError);
    // Broadcast pings (once a second) for that many machine seconds; aProgress is told
    // every second how long it has run and how many answered. The printers that
    // answered, in address order.
    std::vector<FoundPrinter> Run(double aSeconds,
                                  const std::function<void(double, size_t)>& aProgress = {});
    // The device response of a RIDA V2 print server (waited for at most 5 s), or none.
    std::optional<std::string> DeviceText(const std::string& anAddress);

private:
    struct State;
    std::unique_ptr<State> myState;
};

} // namespace lumo::discovery
