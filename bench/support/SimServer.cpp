#include "support/SimServer.h"

#include "winhost/hosted.h"

#include <cstdlib>
#include <memory>

namespace lumo::bench {

printserver::SimProcess* SimServer(benchmark::State& state,
                                   const std::vector<std::string>& theArgs) {
    static std::unique_ptr<printserver::SimProcess> sim;
    if (sim)
        return sim.get();
    // The simulator runs on the benchmark's own machine, with its time scale.
    std::string machine = winhost::hosted::RegistryFolder();
    machine.resize(machine.rfind('/'));
    setenv("LUMO_MACHINE", machine.c_str(), 1);
    sim = std::make_unique<printserver::SimProcess>();
    std::string error;
    if (!sim->Start(theArgs, &error)) {
        state.SkipWithError(("the print server did not start: " + error).c_str());
        sim.reset();
        return nullptr;
    }
    static struct Stop {
        ~Stop() {
            if (sim)
                sim->Stop();
        }
    } stop;
    return sim.get();
}

} // namespace lumo::bench
