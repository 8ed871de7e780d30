// lumo log [--follow] [--lines N] and lumo dbgview: the monitor's log file and the
// machine's debugger output.
#include "Command.h"

#include "winhost/debug.h"
#include "winhost/hosted.h"
#include "winhost/text.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <fstream>
#include <iostream>
#include <thread>

namespace lumo::cli {
namespace {

std::atomic<bool> theStop{false};

void OnSignal(int) { theStop = true; }

void CatchStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Prints one stored line: CR LF becomes a line break, the code page becomes UTF-8.
void PrintLine(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::cout << winhost::AnsiToUtf8(line) << "\n";
}

int ShowLog(bool follow, int lines) {
    if (!RequireMachine())
        return kFailed;
    std::string path = *winhost::hosted::ToHostPath("C:\\Windows\\System32\\RUZERAR.LOG");
    std::ifstream in(path, std::ios::binary);
    if (!in && !follow) {
        Fail("no log file " + winhost::hosted::ToWindowsPath(path) +
             " (the monitor writes it when \"DbgFileLevel\" in its \"Settings\" key is 1 to 3)");
        return kFailed;
    }
    std::deque<std::string> last;
    std::string line;
    while (in && std::getline(in, line)) {
        if (in.eof())
            break; // the next record's number, not a record
        last.push_back(line);
        if (lines > 0 && static_cast<int>(last.size()) > lines)
            last.pop_front();
    }
    for (const std::string& l : last)
        PrintLine(l);
    std::cout.flush();
    if (!follow)
        return kOk;
    CatchStopSignals();
    std::streamoff offset = 0;
    {
        std::ifstream size(path, std::ios::binary | std::ios::ate);
        offset = size ? static_cast<std::streamoff>(size.tellg()) : 0;
    }
    std::string pending;
    while (!theStop) {
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        std::streamoff end = f ? static_cast<std::streamoff>(f.tellg()) : 0;
        if (end < offset)
            offset = 0; // rotated: a new file began
        if (f && end > offset) {
            f.seekg(offset);
            std::string chunk(static_cast<size_t>(end - offset), '\0');
            f.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            offset = end;
            pending += chunk;
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                // A stored line begins with the number that the previous record wrote.
                PrintLine(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
            std::cout.flush();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return kOk;
}

int DebugView(double seconds) {
    if (!RequireMachine())
        return kFailed;
    std::string path, error;
    int fd = winhost::hosted::OpenDebugWatcher(&path, &error);
    if (fd < 0) {
        Fail(error);
        return kFailed;
    }
    CatchStopSignals();
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    std::cerr << "lumo: watching the debugger output of " << winhost::hosted::MachineRoot()
              << " (Ctrl-C ends)\n";
    while (!theStop && (seconds <= 0 || std::chrono::steady_clock::now() < end)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) != 1)
            continue;
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 4)
            continue;
        uint32_t pid = static_cast<uint8_t>(buf[0]) | static_cast<uint8_t>(buf[1]) << 8 |
                       static_cast<uint8_t>(buf[2]) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(buf[3])) << 24;
        std::string text = winhost::AnsiToUtf8(std::string(buf + 4, static_cast<size_t>(n - 4)));
        if (text.empty() || text.back() != '\n')
            text += '\n';
        std::cout << "[" << pid << "] " << text << std::flush;
    }
    winhost::hosted::CloseDebugWatcher(fd, path);
    return kOk;
}

} // namespace

void AddLogCommands(CLI::App& app) {
    auto* log = app.add_subcommand("log", "show the monitor's log file RUZERAR.LOG");
    static bool follow = false;
    static int lines = 0;
    log->add_flag("-f,--follow", follow, "keep showing records as they are written");
    log->add_option("-n,--lines", lines, "show only the last N records (0: every record)")
        ->check(NumberIn(0, 1e9, true, "is not a number of records: a whole number, 0 (every "
                                       "record) or more"));
    log->callback([] { Run([] { return ShowLog(follow, lines); }); });

    auto* view = app.add_subcommand("dbgview", "watch the debugger output of every process of the machine");
    static double seconds = 0;
    view->add_option("--seconds", seconds,
                     "stop after this many seconds, 0.001 to 1000000 (default: until Ctrl-C)")
        ->check(NumberIn(0.001, 1e6, false,
                         "is not a number of seconds from 0.001 to 1000000; leave --seconds out "
                         "to watch until Ctrl-C"));
    view->callback([] { Run([] { return DebugView(seconds); }); });
}

} // namespace lumo::cli
