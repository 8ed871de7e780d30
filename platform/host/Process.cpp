// Processes: programs started from a command line with posix_spawn, never through a shell.

#include "winhost/process.h"

#include "host/CommandLine.h"
#include "host/HandleTable.h"
#include "host/NoThrow.h"
#include "host/ProcessDomain.h"
#include "host/ProcessObject.h"
#include "host/ProgramPath.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace winhost {
namespace {

using host::ProcessObject;

constexpr DWORD kAcceptedFlags =
    DETACHED_PROCESS | CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

DWORD FromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
        return ERROR_BAD_EXE_FORMAT;
    case E2BIG:
        return ERROR_BAD_ENVIRONMENT;
    default:
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// The process's own environment, bound to the same hosted machine even when this process
// chose its machine by other means than LUMO_MACHINE.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "LUMO_MACHINE=", 13) != 0)
            env.emplace_back(*e);
    env.push_back("LUMO_MACHINE=" + hosted::MachineRoot());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program; the pid, or the platform's error.
bool Spawn(const std::string& program, std::vector<std::string> args, const std::string& folder,
           pid_t* pid, DWORD* error) {
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard handles go to the child, as with handles that are not inheritable.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    int rc = posix_spawn(pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = FromErrno(rc);
        return false;
    }
    return true;
}

// The current directory of the child as a host folder; empty for the caller's own.
bool ChildFolder(LPCSTR currentDirectory, std::string* folder) {
    if (!currentDirectory || !*currentDirectory)
        return true;
    std::optional<std::string> host = hosted::ToHostPath(currentDirectory);
    struct stat st {};
    if (!host || stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *folder = *host;
    return true;
}

} // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
    return host::OrOutOfMemory<BOOL>(FALSE, [&]() -> BOOL {
        if (!processInformation || !startupInfo)
            return Fail(ERROR_INVALID_PARAMETER);
        if (environment || (creationFlags & ~kAcceptedFlags) != 0)
            return Fail(ERROR_NOT_SUPPORTED);
        std::vector<std::string> args = host::SplitCommandLine(commandLine ? commandLine : "");
        std::string name = applicationName ? applicationName : (args.empty() ? "" : args[0]);
        if (name.empty())
            return Fail(ERROR_INVALID_PARAMETER);
        if (args.empty())
            args.push_back(name);

        DWORD error = ERROR_SUCCESS;
        std::string program = host::FindProgram(name, &error);
        if (program.empty())
            return Fail(error);
        std::string folder;
        if (!ChildFolder(currentDirectory, &folder))
            return Fail(ERROR_DIRECTORY);
        error = ERROR_NOT_ENOUGH_MEMORY;
        if (faults::Hit("process.create", &error))
            return Fail(error);

        pid_t pid = 0;
        if (!Spawn(program, std::move(args), folder, &pid, &error))
            return Fail(error);
        auto process = std::make_shared<ProcessObject>(host::ProcessDomain::Instance(), pid);
        HANDLE processHandle = host::NewHandle(process);
        HANDLE threadHandle = processHandle ? host::NewHandle(process->FirstThread()) : nullptr;
        if (!threadHandle || !ProcessObject::Watch(process)) {
            // Without its handles or its watcher nobody could wait for the child: end it.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            host::HandleTable::Process().Remove(processHandle);
            host::HandleTable::Process().Remove(threadHandle);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        processInformation->hProcess = processHandle;
        processInformation->hThread = threadHandle;
        processInformation->dwProcessId = static_cast<DWORD>(pid);
        processInformation->dwThreadId =
            static_cast<DWORD>(pid); // the first thread's id is the pid
        return TRUE;
    });
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto object = host::FindObjectOf<ProcessObject>(process);
    if (!object)
        return FALSE;
    if (!exitCode)
        return Fail(ERROR_INVALID_PARAMETER);
    host::DomainLock lock(object->Domain());
    *exitCode = object->ExitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    auto object = host::FindObjectOf<ProcessObject>(process);
    if (!object)
        return FALSE;
    DWORD error;
    {
        host::DomainLock lock(object->Domain());
        error = object->Terminate(exitCode);
    }
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

HANDLE GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

} // namespace winhost
