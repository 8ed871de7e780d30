#include "SpoolClient.h"

#include "PrinterHandle.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"
#include "winhost/spoolerservice.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace lumo::spooler {
namespace {

using Clock = std::chrono::steady_clock;

// The words of the bits that are set, in the table's order.
std::string Words(DWORD status, std::initializer_list<std::pair<DWORD, const char*>> words,
                  const char* none) {
    std::string text;
    for (const auto& [bit, word] : words)
        if (status & bit)
            text += (text.empty() ? "" : ", ") + std::string(word);
    return text.empty() ? none : text;
}

std::string Bytes(uint64_t n) {
    char text[32];
    if (n < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(n));
    else if (n < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", n / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", n / (1024.0 * 1024.0));
    return text;
}

} // namespace

std::string SpoolClient::ErrorText(DWORD error) {
    std::string text(winhost::SystemMessage(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return (text.empty() ? "error" : text) + " (" + std::to_string(error) + ")";
}

DWORD SpoolClient::Print(const std::string& printer, std::istream& data,
                         const std::string& document, DWORD* error, uint64_t* size) {
    *size = 0;
    PrinterHandle handle(printer, PRINTER_ACCESS_USE);
    if (!handle.Get()) {
        *error = handle.Error();
        return 0;
    }
    std::string name = document, type = "RAW";
    DOC_INFO_1A info{name.data(), nullptr, type.data()};
    DWORD id = winhost::StartDocPrinterA(handle.Get(), 1, reinterpret_cast<LPBYTE>(&info));
    if (!id) {
        *error = GetLastError();
        return 0;
    }
    std::vector<char> block(1024 * 1024);
    while (data) {
        data.read(block.data(), static_cast<std::streamsize>(block.size()));
        DWORD got = static_cast<DWORD>(data.gcount());
        if (got == 0)
            break;
        DWORD written = 0;
        if (!winhost::WritePrinter(handle.Get(), block.data(), got, &written) || written != got) {
            *error = GetLastError();
            return 0; // the handle closes: the half job goes
        }
        *size += got;
    }
    if (!winhost::EndDocPrinter(handle.Get())) {
        *error = GetLastError();
        return 0;
    }
    *error = ERROR_SUCCESS;
    return id;
}

bool SpoolClient::Wait(const std::string& printer, DWORD id, double timeout, double tick,
                       const std::function<void(const JobProgress&)>& report, JobProgress* last,
                       Clock::time_point begin) {
    PrinterHandle handle(printer, PRINTER_ACCESS_USE);
    auto lastReport = Clock::time_point{};
    JobProgress now;
    now.id = id;
    now.printer = printer;
    DWORD lastStatus = 0xFFFFFFFF;
    for (;;) {
        winhost::hosted::SpoolerJob job;
        DWORD e = handle.Get() ? winhost::hosted::GetJobRecord(handle.Get(), id, &job)
                               : ERROR_INVALID_HANDLE;
        now.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (e != ERROR_SUCCESS) {
            // Gone from what the spooler tells: ended long ago, or the spooler went.
            now.known = false;
            now.ended = true;
        } else {
            now.size = job.size;
            now.printed = job.bytesPrinted;
            now.status = job.status;
            now.text = job.hasStatusText ? job.statusText : "";
            now.ended = (job.status & JOB_STATUS_DELETED) != 0;
        }
        bool changed = now.status != lastStatus || now.ended;
        if (changed || Clock::now() - lastReport >= std::chrono::duration<double>(tick)) {
            report(now);
            lastReport = Clock::now();
            lastStatus = now.status;
        }
        if (now.ended) {
            *last = now;
            return true;
        }
        if (timeout > 0 && now.seconds >= timeout) {
            *last = now;
            return false;
        }
        // A look every 10 ms on the handle's own connection: the end of a job is seen soon
        // enough for its time to mean something.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SpoolClient::Printed(const JobProgress& job) {
    return job.known && (job.status & JOB_STATUS_PRINTED) && !(job.status & JOB_STATUS_DELETING);
}

std::string SpoolClient::JobStatusText(DWORD status) {
    return Words(status,
                 {
                     {JOB_STATUS_SPOOLING, "spooling"},
                     {JOB_STATUS_PRINTING, "printing"},
                     {JOB_STATUS_PAUSED, "paused"},
                     {JOB_STATUS_ERROR, "error"},
                     {JOB_STATUS_OFFLINE, "offline"},
                     {JOB_STATUS_PAPEROUT, "paper out"},
                     {JOB_STATUS_USER_INTERVENTION, "user intervention"},
                     {JOB_STATUS_BLOCKED_DEVQ, "blocked"},
                     {JOB_STATUS_RESTART, "restart"},
                     {JOB_STATUS_DELETING, "deleting"},
                     {JOB_STATUS_PRINTED, "sent to printer"},
                     {JOB_STATUS_DELETED, "deleted"},
                     {JOB_STATUS_COMPLETE, "complete"},
                 },
                 "queued");
}

std::string SpoolClient::PrinterStatusText(DWORD status) {
    return Words(status,
                 {
                     {PRINTER_STATUS_PAUSED, "paused"},
                     {PRINTER_STATUS_ERROR, "error"},
                     {PRINTER_STATUS_PENDING_DELETION, "pending deletion"},
                     {PRINTER_STATUS_PAPER_JAM, "paper jam"},
                     {PRINTER_STATUS_PAPER_OUT, "paper out"},
                     {PRINTER_STATUS_OFFLINE, "offline"},
                     {PRINTER_STATUS_BUSY, "busy"},
                     {PRINTER_STATUS_PRINTING, "printing"},
                     {PRINTER_STATUS_NOT_AVAILABLE, "not available"},
                     {PRINTER_STATUS_USER_INTERVENTION, "user intervention"},
                     {PRINTER_STATUS_DOOR_OPEN, "door open"},
                 },
                 "ready");
}

std::string SpoolClient::ProgressLine(const JobProgress& job, int width) {
    double part = job.size ? static_cast<double>(job.printed) / static_cast<double>(job.size) : 0;
    int filled = static_cast<int>(part * width + 0.5);
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), '.') + "]";
    double rate = job.seconds > 0 ? job.printed / job.seconds : 0;
    std::string line = bar + " " + Bytes(job.printed) + " of " + Bytes(job.size) + "  " +
                       Bytes(static_cast<uint64_t>(rate)) + "/s  " + JobStatusText(job.status);
    if (!job.text.empty())
        line += " (" + job.text + ")";
    return line;
}

} // namespace lumo::spooler
