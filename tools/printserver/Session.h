// One accepted TCP connection of a simulated print server: a RIDA print session or a
// raw TCP print connection.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace lumo::printserver {

class Session {
public:
    virtual ~Session() = default;
    virtual uint64_t Id() const = 0;
    virtual bool Closed() const = 0;
    // A receive block was freed (or the buffer was reconfigured): read again if waiting.
    virtual void Resume() = 0;
    // Send the configured status records now (RIDA sessions only).
    virtual void Push() {}
    // Ends the connection: "close" (orderly) or "reset" (RST).
    virtual void Abort(const char* how) = 0;
    virtual nlohmann::ordered_json Status() const = 0;
};

} // namespace lumo::printserver
