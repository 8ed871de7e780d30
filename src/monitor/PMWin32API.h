// The working monitor's entry functions, collected under the log name "PMWin32API::": the
// start, shutdown, close and restore functions behind the module's PS exports, and every
// entry of the function tables handed to the spooler. Each entry converts the spooler's
// texts to 8-bit text, calls the module's port monitor, and turns any failure that
// escapes into its failure result, a log entry and a last-error value: no failure ever
// crosses into the spooler.
#pragma once

#include "winhost/monitor.h"
#include "winhost/types.h"

#include <string>
#include <vector>

namespace PmDll::Api {

class PMWin32API {
public:
    // Configures the log from the monitor's "Settings" key: levels, instance name ("PMT"
    // for the variant whose key lies below the software key, else "PMC") and the log
    // files in the system directory. registryPath is the monitor's key below
    // HKEY_LOCAL_MACHINE, as the spooler hands it over.
    static void InitializeLogging(const std::string& registryPath);

    // --- start and stop ---

    // The NT line's start: the module's MONITOREX table, or none on failure.
    static LPMONITOREX PSInitializePrintMonitor(LPWSTR aRegistryPath);
    // The 95 family's start: fills the caller's 13 entries.
    static BOOL PSInitializeMonitorEx(LPSTR aRegistryPath, LPMONITOR9X aTable);
    static BOOL PSShutdownPortMonitor(DWORD aSaveState);
    // False while a port handle is open.
    static BOOL PSClosePortMonitor();
    static void PSRestoreState();

    // Whether the path is that of the variant serving the "Standard TCP/IP Port" monitor:
    // one that does not begin with the monitors root (or has no backslash at all).
    static bool IsTcpPortMonitor(const std::string& aRegistryPath);

    // --- the table entries ---

    static BOOL EnumPorts(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned);
    static BOOL OpenPort(LPWSTR pName, PHANDLE pHandle);
    static BOOL OpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle,
                           MONITOR* pMonitor);
    static BOOL StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                             LPBYTE pDocInfo);
    static BOOL WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
    static BOOL ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
    static BOOL EndDocPort(HANDLE hPort);
    static BOOL ClosePort(HANDLE hPort);
    static BOOL AddPort(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
    static BOOL ConfigurePort(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    static BOOL DeletePort(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    static BOOL GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                       LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                       DWORD cbOutBuffer, LPDWORD lpcbReturned);
    static BOOL SetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
    static BOOL XcvOpenPort(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
    static DWORD XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                             PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
    static BOOL XcvClosePort(HANDLE hXcv);

    // --- the port enumeration's buffer ---

    // The bytes the records and their texts need: per port, level 1 (name + 1) x c + 8,
    // level 2 (name + monitor name + description + 3) x c + 32; c is 2 on the NT line
    // (wide texts) and 1 elsewhere.
    static DWORD GetPortsBufferSize(const std::vector<std::string>& theNames, DWORD aLevel);
    // The records from the start of the buffer, their texts from its end downwards; the
    // number of records.
    static DWORD CopyPortsToWin32Buffer(const std::vector<std::string>& theNames, DWORD aLevel,
                                        BYTE* aBuffer, DWORD aSize);

    // The tables themselves.
    static const MONITOREX& MonitorEx();
    static const MONITOR9X& Monitor9x();

    // The spooler's text as 8-bit text: from UTF-16 on the NT line, as it is elsewhere.
    static std::string ToText(const WCHAR* aText);

    // The application's identity, written to the log at every start.
    static constexpr const char* kApplicationGuid = "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835";
    // Held while a port dialog or a port administration of the monitor runs.
    static constexpr const char* kUiMutexName = "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835_UI_guid";
    static constexpr const char* kPortDescription = "VELK LUMO Port";
};

} // namespace PmDll::Api
