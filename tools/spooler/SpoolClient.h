// What the machine's tools do with the spooler as its clients: spool a file as a job,
// watch a job until it ends with its progress, and say a job's or a printer's status in
// words. Through the spooler's client functions only, as any program of the machine.
#pragma once

#include "winhost/types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

namespace lumo::spooler {

struct JobProgress {
    DWORD id = 0;
    std::string printer;
    uint64_t size = 0;
    uint64_t printed = 0;
    DWORD status = 0;
    std::string text;   // the job's status text, if any
    double seconds = 0; // since the watch began
    bool ended = false;
    bool known = true; // false: the spooler no longer tells of the job
};

class SpoolClient {
public:
    // Spools all of the stream as one job of the printer: its id, or 0 with the spooler's
    // error in *error. *size: the bytes spooled.
    static DWORD Print(const std::string& printer, std::istream& data, const std::string& document,
                       DWORD* error, uint64_t* size);
    // Watches the job until it ends, calling back whenever it changed and at least every
    // tick seconds; false when it had not ended within the timeout (seconds, 0: none).
    // The seconds of the progress count from begin (when the job was begun, say).
    static bool
    Wait(const std::string& printer, DWORD id, double timeout, double tick,
         const std::function<void(const JobProgress&)>& report, JobProgress* last,
         std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now());
    // Whether an ended job went to the printer whole.
    static bool Printed(const JobProgress& job);

    // "printing, error, user intervention" ...
    static std::string JobStatusText(DWORD status);
    static std::string PrinterStatusText(DWORD status);
    // "[#########...........] 12.0 MiB of 25.0 MiB  310.2 MiB/s  printing"
    static std::string ProgressLine(const JobProgress& job, int width = 24);
    // The spooler's error as the system says it.
    static std::string ErrorText(DWORD error);
};

} // namespace lumo::spooler
