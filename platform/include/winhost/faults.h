// Fault injection for tests: any hosted service can be told to fail its Nth call, once or
// from then on, with a given error, so that the failure paths of the system are reached.
//
// Points: "registry.write" (a change to a hive file: fails after writing half of it, as a
// writer killed half-way would), "registry.replace" (a hive file written anew whole, a
// new hive or a compaction: fails after the new file was written and before it takes
// the hive's place, leaving it behind as a writer killed there would),
// "registry.read" (bringing a hive up to date),
// "security.op" (each step of building a security descriptor), "file.op",
// "thread.create", "process.create", "module.load", "sync.create" (a new mutex or
// event, named or not), "mapping.create" (CreateFileMappingA), "mapping.view"
// (a view of a mapping); later services add their own.
//   "file.op"          creating, deleting, copying, moving and renaming files and folders,
//                      listing folders, temporary names, profile sections, and opening
//                      and writing a CrtFile (natural error ERROR_ACCESS_DENIED)
//   "module.load"      LoadLibraryA (ERROR_MOD_NOT_FOUND)
//   "system.shutdown"  ExitWindowsEx recording its request (ERROR_ACCESS_DENIED)
//   "socket.create"    OpenSocket (WSAENOBUFS)
//   "socket.option"    SetSocketOption (WSAEINVAL)
//   "socket.bind"      BindSocket (WSAEADDRINUSE)
//   "socket.connect"   ConnectSocket (WSAECONNREFUSED)
//   "socket.send"      a stream send (WSAECONNRESET) or a datagram (WSAENETUNREACH)
//   "socket.receive"   a stream receive (WSAECONNRESET) or a datagram (WSAENETDOWN)
//   "socket.wait"      WaitForSocket (WSAENETDOWN)
//   "socket.lookup"    each LookupHostAddress (WSAHOST_NOT_FOUND)
//   "socket.resolver"  each question to the system's resolver (WSAHOST_NOT_FOUND)
//   "com.init"         CoInitializeEx (E_OUTOFMEMORY)
//   "com.create"       CoCreateInstance and the elevation moniker of CoGetObject
//                      (E_OUTOFMEMORY)
//   "firewall.call"    every call of a method of the firewall's objects (E_FAIL)
// The COM points take an armed error with the high bit set as the HRESULT itself, any
// other as a Win32 error made an HRESULT.
//
// In a child process, the variable LUMO_FAULTS arms points at start:
//   LUMO_FAULTS="registry.write=3,thread.create=1+:8"
// fails the third registry write once, and every thread creation from the first on with
// error 8. Without ":error" the point's natural error is used.
#pragma once

#include "winhost/types.h"

#include <string_view>

namespace winhost::faults {

enum class Mode { Once, FromThenOn };

// Arms a point: its nth call from now (1 = the next one) fails. error 0 means the
// natural error of the operation.
void Arm(std::string_view point, unsigned nth, Mode mode = Mode::Once, DWORD error = 0);
void Disarm(std::string_view point);
void DisarmAll();

// How many times a point was reached since it was armed (points are counted only while
// some point is armed, so that the services pay nothing otherwise).
unsigned Calls(std::string_view point);

// Used by the hosted services: true when this call of the point must fail. The error to
// report is stored in *error when one was given at arming, else left alone.
bool Hit(std::string_view point, DWORD* error);

} // namespace winhost::faults
