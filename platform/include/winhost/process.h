// Processes: a program started from a command line, waited for through its handle
// (WaitForSingleObject), its exit code, and its forced end.
#pragma once

#include "winhost/handle.h"
#include "winhost/thread.h"
#include "winhost/types.h"

namespace winhost {

inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWNORMAL = 1;

// What the new process is given at its start. The hosted machine has no windows or
// consoles of its own: the show state is accepted and has no effect.
struct STARTUPINFOA {
    DWORD cb;
    DWORD dwFlags;
    WORD wShowWindow;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread; // the new process's first thread, signalled when the process ends
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// Starts a program, never through a shell. The command line is split into arguments by
// the platform's rules (white space separates, double quotes group, backslashes escape
// only before a quote, "" inside quotes is a quote). The program is applicationName if
// given, else the command line's first argument; it is a Windows path (C:\..., Z:\...,
// relative to the current directory) or a host path (/...), and a name without a folder
// is looked for in the folder of the running program, the current directory, the system
// directory, the Windows directory and the host's PATH, as given and with ".exe". The
// child gets the process's environment, bound to the same hosted machine, its standard
// input and outputs, and no other handle. currentDirectory is a Windows path.
// Process and thread attributes, handle inheritance and the console, window and priority
// flags above are accepted without effect; an environment block or any other flag
// (CREATE_SUSPENDED ...) is ERROR_NOT_SUPPORTED.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);

// STILL_ACTIVE while the process runs, then its exit code. The host keeps 8 bits of an
// exit code; a process ended by a signal (a crash) reports 128 + the signal's number; one
// ended through TerminateProcess reports the code given there.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// Ends the process at once (it gets no chance to clean up). An ended process gives
// ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// The pseudo handle that stands for the calling process (for DuplicateHandle).
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();

} // namespace winhost
