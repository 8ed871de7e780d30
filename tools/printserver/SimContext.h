// What every simulated print server of the process shares.
#pragma once

#include "EventLog.h"
#include "EventLoop.h"

#include <cstdint>
#include <string>

namespace lumo::printserver {

struct SimContext {
    EventLoop& loop;
    EventLog& log;
    std::string sinkFolder;       // where job files go; empty: none
    int maxSessionsPerServer = 8; // connections beyond are closed at once
    int maxSessions = 2048;       // for the whole process (64 KiB of buffer each)
    int openSessions = 0;
    uint64_t nextSessionId = 1;
};

} // namespace lumo::printserver
