// Debugger output: the platform's channel for diagnostic texts of any process. On the
// hosted machine it is machine-wide: `lumo dbgview` shows it live, and a process pays
// one memory read per text while nobody watches.
#pragma once

#include "winhost/types.h"

#include <string>

namespace winhost {

void OutputDebugStringA(LPCSTR text);

} // namespace winhost

namespace winhost::hosted {

// For tests: every text of this process is also handed to the hook (nullptr removes it).
using DebugOutputHook = void (*)(const char* text, void* context);
void SetDebugOutputHook(DebugOutputHook hook, void* context);

// For watchers (lumo dbgview): registers a receiver of every process's texts. The
// receiver is a datagram socket bound at the returned path; each datagram is the sending
// process id as 4 little-endian bytes and the text. Returns the descriptor, or -1.
int OpenDebugWatcher(std::string* path, std::string* error);
void CloseDebugWatcher(int descriptor, const std::string& path);

} // namespace winhost::hosted
