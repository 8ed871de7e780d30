// Everything the system asks of the print spooler: whether it runs, opening printers and
// the Xcv channel, listing printers, ports and monitors, adding and removing a monitor,
// a printer's status and its jobs, and the registry values the spooler keeps for monitors
// and printers (below the module-wide roots of RegistryRoots).
//
// The operations keep no state: each opens what it needs and closes it before it returns.
// Failures give a false or empty result and a log entry; nothing is thrown. The lists
// append to the caller's list.
#pragma once

#include "winhost/types.h"

#include <string>
#include <vector>

namespace PmDll::Pm {

class Spooler {
public:
    // False only when the spooler cannot be reached (ERROR_NOT_SUPPORTED or
    // RPC_S_SERVER_UNAVAILABLE); any other answer means it runs.
    static bool IsRunning();

    // A printer handle (full access, or administration), or null; close it with
    // ClosePrinter.
    static HANDLE OpenPrinterA(const std::string& printerName, bool fullAccess);
    // The Xcv channel to a monitor or port, or null.
    static HANDLE OpenChannel(const std::string& xcvName);
    static BOOL XcvData(HANDLE handle, const WCHAR* functionName, const BYTE* input,
                        DWORD inputSize, BYTE* output, DWORD outputSize, DWORD* needed,
                        DWORD* status);

    // The port name of a printer's record (empty on failure).
    static std::string GetPrinterPort(const std::string& printerName);
    static void SetPrinterStatus(const std::string& printerName, DWORD status);

    // Each tells whether the spooler could be asked: false (logged, the list as it was)
    // is no answer at all, unlike true with nothing appended.
    static bool EnumSpoolerPrinters(std::vector<std::string>& names);
    static bool EnumMonitors(std::vector<std::string>& names);
    static bool EnumSpoolerPrinterPorts(std::vector<std::string>& names);
    // The printers' keys in the registry (not the spooler's listing).
    static void EnumRegistryPrinters(std::vector<std::string>& names);
    // Every port that a printer in the registry uses: its "Port" value split at ";",
    // without empty pieces; a printer whose name holds "," is left out.
    static void EnumUsedPrinterPorts(std::vector<std::string>& ports);

    static bool AddPortMonitor(const std::string& monitorName, const std::string& moduleFileName);
    // Leaves the spooler's error as the last error on failure (ERROR_BUSY: still in use).
    static bool DeletePortMonitor(const std::string& monitorName);
    static std::string GetMonitorKeyPath(const std::string& monitorName);
    static std::string GetMonitorDriver(const std::string& monitorName);
    static void SetMonitorDriver(const std::string& monitorName, const std::string& driver);
    static void DeleteMonitorKey(const std::string& monitorName);

    static std::string GetPrinterKeyPath(const std::string& printerName);
    // The "Port" value (may list several ports separated by ";").
    static std::string GetPrinterPortFromRegistry(const std::string& printerName);
    static void SetPrinterPortInRegistry(const std::string& printerName, const std::string& port);

    // Jobs, by printer and job id. A printer that cannot be opened with full access is
    // opened for administration instead; one that cannot be opened at all is left alone.
    // Sets the job's status word and clears its status text, and nothing else of the job.
    static void SetJobStatus(const std::string& printerName, DWORD jobId, DWORD status);
    // True when the job is being deleted (its deleting bit, whatever its status text
    // says); false also on any failure.
    static bool IsJobCancelled(const std::string& printerName, DWORD jobId);
    static void SetJobSentToPrinter(const std::string& printerName, DWORD jobId);
    static void DeleteJob(const std::string& printerName, DWORD jobId);
    static void RestartJob(const std::string& printerName, DWORD jobId);
};

} // namespace PmDll::Pm
