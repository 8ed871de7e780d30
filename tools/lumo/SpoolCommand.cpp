// lumo spool ...: the spooler's client side for a person and for scripts, shaped after the
// platform's printer tools and lpstat/lpadmin: monitors, ports, printers and jobs as
// tables (or one JSON object a line with --json), adding and deleting monitors and
// printers, printing a file (with --wait, its progress until it is done), cancelling and
// restarting jobs.
#include "Command.h"
#include "PrinterHandle.h"
#include "SpoolClient.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"
#include "winhost/spoolerservice.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace lumo::cli {
namespace {

using spooler::JobProgress;
using spooler::PrinterHandle;
using spooler::SpoolClient;
using Json = nlohmann::ordered_json;

bool theJson = false;

int SpoolerFailed(const std::string& what, DWORD error) {
    Fail(what + ": " + SpoolClient::ErrorText(error));
    return kFailed;
}

// A listing of the spooler, sized as the platform sizes (asked again while it grows).
template <class Record, class Call> bool List(Call call, std::vector<BYTE>* buffer, DWORD* count) {
    DWORD needed = 0;
    buffer->clear();
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (call(buffer->empty() ? nullptr : buffer->data(), static_cast<DWORD>(buffer->size()),
                 &needed, count))
            return true;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buffer->assign(needed, 0);
    }
    return false;
}

template <class Record> const Record* Records(const std::vector<BYTE>& buffer) {
    return reinterpret_cast<const Record*>(buffer.data());
}

std::string Text(const char* text) {
    return text ? text : "";
}

int Monitors() {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!List<MONITOR_INFO_2A>(
            [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                return winhost::EnumMonitorsA(nullptr, 2, b, s, n, c);
            },
            &buffer, &count))
        return SpoolerFailed("cannot list the monitors", GetLastError());
    const auto* m = Records<MONITOR_INFO_2A>(buffer);
    if (!theJson)
        std::printf("%-28s %-16s %s\n", "MONITOR", "ENVIRONMENT", "MODULE");
    for (DWORD i = 0; i < count; ++i) {
        if (theJson)
            std::cout << Json{{"name", Text(m[i].pName)},
                              {"environment", Text(m[i].pEnvironment)},
                              {"module", Text(m[i].pDLLName)}}
                             .dump()
                      << "\n";
        else
            std::printf("%-28s %-16s %s\n", Text(m[i].pName).c_str(),
                        Text(m[i].pEnvironment).c_str(), Text(m[i].pDLLName).c_str());
    }
    return kOk;
}

int Ports() {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!List<PORT_INFO_1A>([](LPBYTE b, DWORD s, LPDWORD n,
                               LPDWORD c) { return winhost::EnumPortsA(nullptr, 1, b, s, n, c); },
                            &buffer, &count))
        return SpoolerFailed("cannot list the ports", GetLastError());
    const auto* p = Records<PORT_INFO_1A>(buffer);
    if (!theJson)
        std::printf("PORT\n");
    for (DWORD i = 0; i < count; ++i) {
        if (theJson)
            std::cout << Json{{"name", Text(p[i].pName)}}.dump() << "\n";
        else
            std::printf("%s\n", Text(p[i].pName).c_str());
    }
    return kOk;
}

int Printers() {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!List<PRINTER_INFO_2A>(
            [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                return winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, s, n, c);
            },
            &buffer, &count))
        return SpoolerFailed("cannot list the printers", GetLastError());
    const auto* p = Records<PRINTER_INFO_2A>(buffer);
    if (!theJson)
        std::printf("%-28s %-20s %-20s %-5s %s\n", "PRINTER", "PORT", "DRIVER", "JOBS", "STATUS");
    for (DWORD i = 0; i < count; ++i) {
        std::string status = SpoolClient::PrinterStatusText(p[i].Status);
        if (theJson)
            std::cout << Json{{"name", Text(p[i].pPrinterName)},
                              {"port", Text(p[i].pPortName)},
                              {"driver", Text(p[i].pDriverName)},
                              {"comment", Text(p[i].pComment)},
                              {"location", Text(p[i].pLocation)},
                              {"jobs", p[i].cJobs},
                              {"status", p[i].Status},
                              {"status_text", status}}
                             .dump()
                      << "\n";
        else
            std::printf("%-28s %-20s %-20s %-5u %s\n", Text(p[i].pPrinterName).c_str(),
                        Text(p[i].pPortName).c_str(), Text(p[i].pDriverName).c_str(),
                        static_cast<unsigned>(p[i].cJobs), status.c_str());
    }
    return kOk;
}

// The jobs of one printer, as rows.
bool JobsOf(const std::string& printer, bool heading) {
    PrinterHandle handle(printer, PRINTER_ACCESS_USE);
    if (!handle.Get()) {
        SpoolerFailed("cannot open printer '" + printer + "'", handle.Error());
        return false;
    }
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!List<JOB_INFO_1A>(
            [&](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                return winhost::EnumJobsA(handle.Get(), 0, 0xFFFFFFFF, 1, b, s, n, c);
            },
            &buffer, &count)) {
        SpoolerFailed("cannot list the jobs of '" + printer + "'", GetLastError());
        return false;
    }
    if (heading && !theJson)
        std::printf("%-24s %-6s %-24s %-10s %12s %12s %s\n", "PRINTER", "JOB", "DOCUMENT", "USER",
                    "SIZE", "PRINTED", "STATUS");
    const auto* j = Records<JOB_INFO_1A>(buffer);
    for (DWORD i = 0; i < count; ++i) {
        winhost::hosted::SpoolerJob job;
        winhost::hosted::GetJobRecord(handle.Get(), j[i].JobId, &job);
        std::string status = SpoolClient::JobStatusText(j[i].Status);
        if (theJson)
            std::cout << Json{{"printer", printer},
                              {"job", j[i].JobId},
                              {"document", Text(j[i].pDocument)},
                              {"user", Text(j[i].pUserName)},
                              {"position", j[i].Position},
                              {"priority", j[i].Priority},
                              {"size", job.size},
                              {"printed", job.bytesPrinted},
                              {"status", j[i].Status},
                              {"status_text", status},
                              {"message", Text(j[i].pStatus)}}
                             .dump()
                      << "\n";
        else
            std::printf("%-24s %-6u %-24s %-10s %12llu %12llu %s%s\n", printer.c_str(),
                        static_cast<unsigned>(j[i].JobId), Text(j[i].pDocument).c_str(),
                        Text(j[i].pUserName).c_str(), static_cast<unsigned long long>(job.size),
                        static_cast<unsigned long long>(job.bytesPrinted), status.c_str(),
                        j[i].pStatus ? (" (" + Text(j[i].pStatus) + ")").c_str() : "");
    }
    return true;
}

std::string thePrinter;

int Jobs() {
    if (!thePrinter.empty())
        return JobsOf(thePrinter, true) ? kOk : kFailed;
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!List<PRINTER_INFO_1A>(
            [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
                return winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, s, n, c);
            },
            &buffer, &count))
        return SpoolerFailed("cannot list the printers", GetLastError());
    bool ok = true;
    const auto* p = Records<PRINTER_INFO_1A>(buffer);
    for (DWORD i = 0; i < count; ++i)
        ok = JobsOf(Text(p[i].pName), i == 0) && ok;
    return ok ? kOk : kFailed;
}

std::string theName, theModule, theEnvironment, thePort, theDriver = "VELK LUMO Raw", theComment,
                                                         theLocation;

int AddMonitor() {
    std::string environment = theEnvironment;
    MONITOR_INFO_2A info{theName.data(), environment.empty() ? nullptr : environment.data(),
                         theModule.data()};
    if (!winhost::AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)))
        return SpoolerFailed("cannot add monitor '" + theName + "'", GetLastError());
    std::cout << "monitor '" << theName << "' added (" << theModule << ")\n";
    return kOk;
}

int DeleteMonitor() {
    if (!winhost::DeleteMonitorA(nullptr, nullptr, theName.c_str()))
        return SpoolerFailed("cannot delete monitor '" + theName + "'", GetLastError());
    std::cout << "monitor '" << theName << "' deleted\n";
    return kOk;
}

int AddPrinter() {
    PRINTER_INFO_2A info{};
    info.pPrinterName = theName.data();
    info.pPortName = thePort.data();
    info.pDriverName = theDriver.data();
    info.pComment = theComment.data();
    info.pLocation = theLocation.data();
    HANDLE handle = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!handle)
        return SpoolerFailed("cannot add printer '" + theName + "'", GetLastError());
    winhost::ClosePrinter(handle);
    std::cout << "printer '" << theName << "' added on port " << thePort << "\n";
    return kOk;
}

int DeletePrinter() {
    PrinterHandle handle(theName, PRINTER_ALL_ACCESS);
    if (!handle.Get())
        return SpoolerFailed("cannot open printer '" + theName + "'", handle.Error());
    if (!winhost::DeletePrinter(handle.Get()))
        return SpoolerFailed("cannot delete printer '" + theName + "'", GetLastError());
    std::cout << "printer '" << theName << "' deleted\n";
    return kOk;
}

std::string theFile, theTitle;
bool theWait = false;
double theTimeout = 0;

int Print() {
    std::ifstream file;
    std::istream* data = &std::cin;
    if (theFile != "-") {
        file.open(theFile, std::ios::binary);
        if (!file) {
            Fail("cannot read " + theFile);
            return kFailed;
        }
        data = &file;
    }
    std::string title = theTitle.empty() ? theFile.substr(theFile.rfind('/') + 1) : theTitle;
    DWORD error = 0;
    uint64_t size = 0;
    auto begin = std::chrono::steady_clock::now();
    DWORD id = SpoolClient::Print(thePrinter, *data, title, &error, &size);
    if (!id)
        return SpoolerFailed("cannot print on '" + thePrinter + "'", error);
    if (!theWait) {
        if (theJson)
            std::cout << Json{{"printer", thePrinter}, {"job", id}, {"bytes", size}}.dump() << "\n";
        else
            std::cout << "job " << id << " queued on '" << thePrinter << "' (" << size
                      << " bytes)\n";
        return kOk;
    }
    bool tty = isatty(STDOUT_FILENO) && !theJson;
    DWORD lastStatus = 0xFFFFFFFF;
    int lastQuarter = -1;
    JobProgress last;
    bool ended = SpoolClient::Wait(
        thePrinter, id, theTimeout, 0.2,
        [&](const JobProgress& p) {
            if (theJson)
                return;
            if (tty) {
                std::printf("\rjob %u: %s\033[K", static_cast<unsigned>(id),
                            SpoolClient::ProgressLine(p).c_str());
                std::fflush(stdout);
                return;
            }
            // Written to a file or a pipe: a line at each change of state, and each quarter.
            int quarter = p.size ? static_cast<int>(4 * p.printed / p.size) : 0;
            if (p.status != lastStatus || quarter != lastQuarter)
                std::printf("job %u: %s\n", static_cast<unsigned>(id),
                            SpoolClient::ProgressLine(p).c_str());
            lastStatus = p.status;
            lastQuarter = quarter;
            std::fflush(stdout);
        },
        &last, begin);
    if (tty)
        std::printf("\n");
    bool printed = ended && SpoolClient::Printed(last);
    if (theJson) {
        std::cout << Json{{"printer", thePrinter},
                          {"job", id},
                          {"bytes", size},
                          {"printed", last.printed},
                          {"seconds", last.seconds},
                          {"status", last.status},
                          {"status_text", SpoolClient::JobStatusText(last.status)},
                          {"result", printed ? "printed"
                                     : ended ? "not printed"
                                             : "timed out"}}
                         .dump()
                  << "\n";
    } else if (printed) {
        std::printf("job %u printed: %llu bytes in %.2f s\n", static_cast<unsigned>(id),
                    static_cast<unsigned long long>(last.printed), last.seconds);
    } else if (!ended) {
        Fail("job " + std::to_string(id) + " had not ended after " + std::to_string(theTimeout) +
             " s");
    } else {
        Fail("job " + std::to_string(id) + " was not printed: " +
             (last.known ? SpoolClient::JobStatusText(last.status)
                         : "the spooler no longer knows it"));
    }
    return printed ? kOk : kFailed;
}

DWORD theJob = 0;

int Control(DWORD command, const char* done) {
    PrinterHandle handle(thePrinter, PRINTER_ACCESS_USE);
    if (!handle.Get())
        return SpoolerFailed("cannot open printer '" + thePrinter + "'", handle.Error());
    if (!winhost::SetJobA(handle.Get(), theJob, 0, nullptr, command))
        return SpoolerFailed("job " + std::to_string(theJob) + " of '" + thePrinter + "'",
                             GetLastError());
    std::cout << "job " << theJob << " of '" << thePrinter << "' " << done << "\n";
    return kOk;
}

} // namespace

void AddSpoolCommands(CLI::App& app) {
    auto* spool = app.add_subcommand("spool", "the spooler's monitors, ports, printers and jobs");
    spool->require_subcommand(1);
    auto listing = [&](const char* name, const char* what, int (*body)()) {
        auto* c = spool->add_subcommand(name, what);
        c->add_flag("--json", theJson, "one JSON object a line");
        c->callback([body] { Run(body); });
        return c;
    };
    listing("monitors", "the monitors the spooler runs", Monitors);
    listing("ports", "the ports of all its monitors", Ports);
    listing("printers", "the printers, their ports, drivers, jobs and status", Printers);
    listing("jobs", "the jobs of a printer, or of every printer", Jobs)
        ->add_option("printer", thePrinter, "the printer (default: every printer)");

    auto* addMonitor = spool->add_subcommand("add-monitor", "add a monitor and start it (an "
                                                            "administrator's)");
    addMonitor->add_option("name", theName, "the monitor's name")->required();
    addMonitor->add_option("module", theModule, "its module, a file in the system directory")
        ->required();
    addMonitor->add_option("--environment", theEnvironment, "its environment (default: this one)");
    addMonitor->callback([] { Run(AddMonitor); });

    auto* deleteMonitor = spool->add_subcommand(
        "delete-monitor", "stop and unload a monitor and remove its key (refused while in use)");
    deleteMonitor->add_option("name", theName, "the monitor's name")->required();
    deleteMonitor->callback([] { Run(DeleteMonitor); });

    auto* addPrinter = spool->add_subcommand("add-printer", "add a printer on a port");
    addPrinter->add_option("name", theName, "the printer's name")->required();
    addPrinter->add_option("-v,--port", thePort, "the port it prints to")->required();
    addPrinter->add_option("-m,--driver", theDriver, "its driver (default: VELK LUMO Raw)");
    addPrinter->add_option("-D,--comment", theComment, "its description");
    addPrinter->add_option("-L,--location", theLocation, "where it stands");
    addPrinter->callback([] { Run(AddPrinter); });

    auto* deletePrinter =
        spool->add_subcommand("delete-printer", "delete a printer (once its jobs are done)");
    deletePrinter->add_option("name", theName, "the printer's name")->required();
    deletePrinter->callback([] { Run(DeletePrinter); });

    auto* print = spool->add_subcommand("print", "print a file (- for standard input) raw");
    print->add_option("file", theFile, "the file")->required();
    print->add_option("-P,-d,--printer", thePrinter, "the printer")->required();
    print->add_option("-t,--title", theTitle, "the document's name (default: the file's)");
    print->add_flag("--wait", theWait,
                    "show the job's progress and states until it is done; "
                    "exit 1 unless it was printed");
    print->add_option("--timeout", theTimeout, "with --wait: give up after so many seconds")
        ->check(CLI::Range(0.0, 86400.0));
    print->add_flag("--json", theJson, "the job as a JSON object");
    print->callback([] { Run(Print); });

    for (auto [name, command, done] : {std::tuple{"cancel", JOB_CONTROL_DELETE, "cancelled"},
                                       std::tuple{"restart", JOB_CONTROL_RESTART, "restarted"}}) {
        auto* c = spool->add_subcommand(name, std::string(name) + " a job");
        c->add_option("printer", thePrinter, "the printer")->required();
        c->add_option("job", theJob, "the job's id")->required();
        DWORD cmd = command;
        const char* text = done;
        c->callback([cmd, text] { Run([cmd, text] { return Control(cmd, text); }); });
    }
}

} // namespace lumo::cli
