// The bytes that RIDA puts on the wire: its message codes, ports and sizes, and the fixed
// messages the monitor sends. The first byte of every message is its code; in V2 datagrams
// the second byte is the RIDA major version (3); 16-bit fields are little-endian.
#pragma once

#include "winhost/types.h"

#include <array>

namespace PmDll::Net::Rida {

namespace Code {
inline constexpr BYTE PrintDataV1 = 0x00;    // TCP, monitor to server
inline constexpr BYTE EndOfJobV1 = 0x01;     // TCP, monitor to server
inline constexpr BYTE PingV1 = 0x02;         // UDP, either way
inline constexpr BYTE AliveV1 = 0x03;        // UDP, server to monitor
inline constexpr BYTE StatusReqV1 = 0x10;    // UDP, monitor to server
inline constexpr BYTE StatusRspV1 = 0x11;    // UDP, server to monitor
inline constexpr BYTE StatusReqV2 = 0x20;    // UDP, monitor to server
inline constexpr BYTE StatusRspV2 = 0x21;    // UDP, server to monitor
inline constexpr BYTE PrintDataV2 = 0x22;    // TCP, monitor to server
inline constexpr BYTE EndOfJobV2 = 0x23;     // TCP, monitor to server
inline constexpr BYTE PingV2 = 0x24;         // UDP either way; print ping on TCP
inline constexpr BYTE AliveV2 = 0x25;        // UDP server to monitor; print alive on TCP
inline constexpr BYTE PrintStatusRsp = 0x26; // TCP, server to monitor
inline constexpr BYTE DeviceReq = 0x30;      // UDP, monitor to server
inline constexpr BYTE DeviceRsp = 0x31;      // UDP, server to monitor
} // namespace Code

// The print server's RIDA service (UDP and TCP), and the print session's port for a
// printer reached through a standard TCP/IP port.
inline constexpr WORD kRidaPort = 10260;
inline constexpr WORD kStandardTcpPort = 9100;
// The RIDA major version of V2 messages.
inline constexpr BYTE kRidaMajorV2 = 3;

inline constexpr DWORD kHeaderV2 = 7;        // status request V2: code, 3, 0, port, length
inline constexpr DWORD kMaxPayloadV2 = 1465; // so 1472 bytes in all
inline constexpr DWORD kHeaderV1 = 2;        // status request V1: code, command count
inline constexpr DWORD kMaxPayloadV1 = 510;  // so 512 bytes in all
inline constexpr DWORD kPrintHeader = 4;     // code, kind, 16-bit length
inline constexpr DWORD kMaxPrintData = 65535;
inline constexpr DWORD kDatagramRoom = 2048;  // the room a datagram is received into
inline constexpr DWORD kSessionReadV1 = 1024; // one read of a V1 print session

// What a print-data message carries.
enum class PrintKind : BYTE {
    Data = 1,    // print data
    Request = 2, // a printer-control request sent while printing
};

// Ping V2: 24 03 00, the unicast port.
std::array<BYTE, 5> MakePingV2(WORD aUnicastPort);
// Ping V1: 02.
std::array<BYTE, 1> MakePingV1();
// Device request: 30 03 00, 10260 (fixed, not the unicast port), length 2, payload 02 04.
std::array<BYTE, 9> MakeDeviceRequest();
// The 4-byte header of a print-data message (0x22 for V2, 0x00 for V1).
std::array<BYTE, 4> MakePrintHeader(bool isV1, PrintKind aKind, WORD aLength);
// End of job: 23 01 00 00 (V2) or 01 01 00 00 (V1).
std::array<BYTE, 4> MakeEndOfJob(bool isV1);

// 16-bit little-endian fields.
inline void PutWord(BYTE* to, WORD value) {
    to[0] = static_cast<BYTE>(value & 0xFF);
    to[1] = static_cast<BYTE>(value >> 8);
}
inline WORD GetWordAt(const BYTE* from) {
    return static_cast<WORD>(from[0] | (from[1] << 8));
}

} // namespace PmDll::Net::Rida
