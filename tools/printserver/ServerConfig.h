// What one simulated print server is: its identity on the network, its protocol
// versions, the state of the printer behind it, its receive buffer, and the faults it
// shows on demand. Read from JSON (a config file, the command line's defaults, or a
// control command that changes a running server); every key is checked.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lumo::printserver {

// A printer's own answer to one command code, in place of the composed one.
struct AnswerOverride {
    std::optional<uint8_t> status;            // byte 4
    std::optional<std::vector<uint8_t>> data; // the bytes from offset 6 on
    bool omit = false;                        // the printer does not answer this code
};

struct PrinterState {
    uint8_t status = 0;    // status byte of every answer (bit 7: an error code)
    uint8_t changed = 0;   // changed-status flags, cleared per command when it is read
    uint8_t aux = 0;       // auxiliary status byte
    uint8_t infoFlags = 0; // byte 14 of the printer information answer
    uint8_t error = 0;     // the printer's error (jam 0x8A ...): byte 4 of every answer, 0: none
    uint8_t printingBits = 0x01; // added to the status byte while the engine prints
    bool busyBits = true;        // 0x0C in the status byte while the buffer takes no more
    bool reservation = true;     // the reserving commands need the unit reserved
    std::vector<uint8_t> extended = std::vector<uint8_t>(18, 0); // extended status data
    std::string deviceId = "MFG:VELK;MDL:LUMO Printer;CMD:LUMO;CLS:PRINTER;";
    bool clearChangedOnRead = true;
    std::map<uint16_t, AnswerOverride> answers;
};

// The print server's receive buffer (one block per print data message; RIDA V1: bytes)
// and the printer's engine that empties it.
struct BufferConfig {
    int blocks = 32;           // 1..255
    double drainMs = 0;        // engine: machine ms per block at least; 0: no limit
    double bytesPerS = 0;      // engine: bytes per machine second at most; 0: no limit
    bool paused = false;       // the printer takes nothing: the buffer fills and stays full
    uint32_t v1Bytes = 131072; // RIDA V1: the receive buffer in bytes
    bool v1FieldFree = false;  // RIDA V1 size field: the bytes free now, not the whole size
    uint8_t receivedStart = 0; // where the received count (modulo 256) starts
};

// What the printer sends on an open print session by itself.
struct PushConfig {
    double intervalMs = 5000; // status records on the session: at its start, then so often
    std::vector<uint16_t> codes = {0xA0A8, 0xA0A0, 0xA0A1, 0xA0A2, 0xA0A3, 0xA0A4, 0xA0A6, 0xA0A7};
    double pingMs = 0; // print pings from the server (V2), 0: none
};

struct Faults {
    bool silentPing = false;   // no alive answers to pings
    bool silentStatus = false; // no status responses
    bool silentDevice = false; // no device responses
    bool silentAlive = false;  // no unsolicited alive broadcasts
    double delayMs = 0;        // every datagram answer goes out this late
    int dropFirst = 0;         // the next N requests to its own address go unanswered
    int truncate = 0;          // datagram answers cut to N bytes (0: whole)
    std::string malform;   // "", "length", "record_zero", "record_long", "code", "marker", "count"
    int version = -1;      // byte 1 of datagram answers (-1: the right one)
    std::string tcp;       // "", "refuse", "no_read", "no_close", "reset", "close"
    uint64_t tcpAfter = 0; // reset/close after this many job bytes (0: at accept)
    bool sessionSilent = false; // requests on the print session are not answered
    double slowDrainMs = 0;     // the engine takes this many machine ms per block (0: off)
    std::map<uint16_t, int> recordLength; // answers of a code cut or padded to so many bytes
    std::vector<uint8_t> twoErrors;       // once: the next packet's first two records' errors
    bool omitV1Field = false;             // RIDA V1: no size field after a packet's last record
};

struct ServerConfig {
    std::string address; // dotted IPv4; empty: the next free one
    std::string name;    // empty: made from the address
    int rida = 2;        // 1 or 2
    uint8_t ridaMinor = 0;
    uint8_t lumoVersion[2] = {2, 1};
    uint8_t lumoProtocol[2] = {2, 1};
    uint16_t rawPort = 0;
    std::vector<uint16_t> sessionPorts = {10260};
    std::vector<std::string> v1Ports = {"PORT1"};
    std::string deviceText = "MFG:VELK;MDL:LUMO Printer;CMD:LUMO;CLS:PRINTER;";
    double aliveIntervalMs = 30000; // 0: no unsolicited alive broadcasts
    int aliveLength = 88;           // V2 alive datagram length, at least 64
    double spreadMs = 0;            // answers to broadcasts spread over this many ms
    PrinterState state;
    BufferConfig buffer;
    PushConfig push;
    Faults faults;
};

// Applies the keys of j to config. Keys not given keep their values; an unknown key or
// a value out of range fails with a text naming it. runtime: only the keys that a
// running server can change (no address, versions or ports).
bool ApplyJson(const nlohmann::ordered_json& j, ServerConfig* config, bool runtime,
               std::string* error);

nlohmann::ordered_json ToJson(const ServerConfig& config);

// The printer errors by name ("jam" 0x8A ...), and the name of a code ("" for none).
std::optional<uint8_t> ErrorCode(const nlohmann::ordered_json& j);
std::string ErrorName(uint8_t code);

// "a0a8", "0xA0A8" or a number.
std::optional<uint16_t> ParseCode(const nlohmann::ordered_json& j);
std::string CodeText(uint16_t code);
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text);

} // namespace lumo::printserver
