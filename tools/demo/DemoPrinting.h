// The printing half of the demo: the raw print servers' ports written into the monitor's
// registry key as an installer writes them, the machine's spooler started, the monitor
// (RUZERAR.DLL in the system directory) added with AddMonitorA, a printer added on each
// port, one job printed to each with its progress, and a summary of what each print
// server's sink received against what was sent.
#pragma once

#include "SimProcess.h"

#include <string>
#include <vector>

namespace lumo::demo {

struct RawTarget {
    std::string name;    // the print server's
    std::string address; // its address in the private network
};

class DemoPrinting {
public:
    DemoPrinting(printserver::SimProcess& sim, std::vector<RawTarget> targets, std::string folder,
                 size_t jobBytes);
    // Stops the spooler it started.
    ~DemoPrinting();
    DemoPrinting(const DemoPrinting&) = delete;
    DemoPrinting& operator=(const DemoPrinting&) = delete;

    // Steps first .. first + 3; false with the problems found.
    bool Run(int first, int steps, std::vector<std::string>* problems);

private:
    bool AddPorts(std::vector<std::string>* problems);
    bool StartSpooler(std::vector<std::string>* problems);
    bool AddPrinters(std::vector<std::string>* problems);
    void PrintJobs(std::vector<std::string>* problems);

    printserver::SimProcess& mySim;
    std::vector<RawTarget> myTargets;
    std::string myFolder;
    size_t myJobBytes;
    std::vector<std::string> myPorts;
    bool mySpoolerStarted = false;
    int myStep = 0;
    int mySteps = 0;
};

} // namespace lumo::demo
