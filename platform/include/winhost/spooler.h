// The print spooler's client functions, as the system's classes use them: the spooler's
// monitors, ports, printers and jobs, adding and deleting a monitor, and the Xcv data
// channel to a monitor. Texts are 8-bit, except XcvDataW's function name.
//
// Each function answers TRUE, or FALSE with the reason as the last error. The sizing
// convention of the listing and reading calls is the spooler's: a buffer too small (or
// none) fails with ERROR_INSUFFICIENT_BUFFER and the size needed in *pcbNeeded; a buffer
// large enough receives the records from its start and their texts from its end. While
// the machine's spooler service does not run, every call fails with
// RPC_S_SERVER_UNAVAILABLE, as the platform's do.
#pragma once

#include "winhost/security.h"
#include "winhost/types.h"

// Access rights of OpenPrinterA.
inline constexpr DWORD SERVER_ACCESS_ADMINISTER = 0x1;
inline constexpr DWORD SERVER_ACCESS_ENUMERATE = 0x2;
inline constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x4;
inline constexpr DWORD PRINTER_ACCESS_USE = 0x8;
inline constexpr DWORD PRINTER_ALL_ACCESS =
    STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;

// What EnumPrintersA lists.
inline constexpr DWORD PRINTER_ENUM_DEFAULT = 0x1;
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x2;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x4;
inline constexpr DWORD PRINTER_ENUM_ICON8 = 0x00100000; // the flag of a local printer's record

// Commands of SetPrinterA (level 0).
inline constexpr DWORD PRINTER_CONTROL_PAUSE = 1;
inline constexpr DWORD PRINTER_CONTROL_RESUME = 2;
inline constexpr DWORD PRINTER_CONTROL_PURGE = 3;
inline constexpr DWORD PRINTER_CONTROL_SET_STATUS = 4;

// A printer's status.
inline constexpr DWORD PRINTER_STATUS_PAUSED = 0x1;
inline constexpr DWORD PRINTER_STATUS_ERROR = 0x2;
inline constexpr DWORD PRINTER_STATUS_PENDING_DELETION = 0x4;
inline constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x8;
inline constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x10;
inline constexpr DWORD PRINTER_STATUS_MANUAL_FEED = 0x20;
inline constexpr DWORD PRINTER_STATUS_PAPER_PROBLEM = 0x40;
inline constexpr DWORD PRINTER_STATUS_OFFLINE = 0x80;
inline constexpr DWORD PRINTER_STATUS_BUSY = 0x200;
inline constexpr DWORD PRINTER_STATUS_PRINTING = 0x400;
inline constexpr DWORD PRINTER_STATUS_NOT_AVAILABLE = 0x1000;
inline constexpr DWORD PRINTER_STATUS_USER_INTERVENTION = 0x100000;
inline constexpr DWORD PRINTER_STATUS_DOOR_OPEN = 0x400000;

// Commands of SetJobA.
inline constexpr DWORD JOB_CONTROL_PAUSE = 1;
inline constexpr DWORD JOB_CONTROL_RESUME = 2;
inline constexpr DWORD JOB_CONTROL_CANCEL = 3;
inline constexpr DWORD JOB_CONTROL_RESTART = 4;
inline constexpr DWORD JOB_CONTROL_DELETE = 5;
inline constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;
inline constexpr DWORD JOB_CONTROL_LAST_PAGE_EJECTED = 7;

// Rights of a job's owner, and the bounds of a job's priority.
inline constexpr DWORD JOB_ACCESS_ADMINISTER = 0x10;
inline constexpr DWORD MIN_PRIORITY = 1;
inline constexpr DWORD MAX_PRIORITY = 99;
inline constexpr DWORD DEF_PRIORITY = 1;
// SetJobA level 1: the job stays where it is in the queue.
inline constexpr DWORD JOB_POSITION_UNSPECIFIED = 0;

// A printer's attributes as this machine keeps them.
inline constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x1;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x40;

// A job's status.
inline constexpr DWORD JOB_STATUS_PAUSED = 0x1;
inline constexpr DWORD JOB_STATUS_ERROR = 0x2;
inline constexpr DWORD JOB_STATUS_DELETING = 0x4;
inline constexpr DWORD JOB_STATUS_SPOOLING = 0x8;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x10;
inline constexpr DWORD JOB_STATUS_OFFLINE = 0x20;
inline constexpr DWORD JOB_STATUS_PAPEROUT = 0x40;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x80;
inline constexpr DWORD JOB_STATUS_DELETED = 0x100;
inline constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x200;
inline constexpr DWORD JOB_STATUS_USER_INTERVENTION = 0x400;
inline constexpr DWORD JOB_STATUS_RESTART = 0x800;
inline constexpr DWORD JOB_STATUS_COMPLETE = 0x1000;

// A device mode travels as an opaque record here: nothing of the system reads one.
struct DEVMODEA;

struct PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    DEVMODEA* pDevMode;
    DWORD DesiredAccess;
};

struct PRINTER_INFO_1A {
    DWORD Flags;
    LPSTR pDescription; // "name,driver,location"
    LPSTR pName;
    LPSTR pComment;
};

struct PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName; // one port, or several separated by ","
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    DEVMODEA* pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

struct PORT_INFO_1A {
    LPSTR pName;
};

struct MONITOR_INFO_1A {
    LPSTR pName;
};

struct MONITOR_INFO_2A {
    LPSTR pName;
    LPSTR pEnvironment; // null: the current environment
    LPSTR pDLLName;
};

struct JOB_INFO_1A {
    DWORD JobId;
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
    LPSTR pDatatype;
    LPSTR pStatus; // a status text, or null for the status word alone
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
};

// A document as StartDocPrinterA begins it (pDatatype null: the printer's, "RAW").
struct DOC_INFO_1A {
    LPSTR pDocName;
    LPSTR pOutputFile;
    LPSTR pDatatype;
};

// The same as the spooler hands it to a port monitor's StartDocPort on the NT line.
struct DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
};

namespace winhost {

// Lists. pName is the server: null (or this computer as "\\NAME") for the local one.
// Levels: monitors 1 and 2, ports 1, printers 1 and 2 (ERROR_INVALID_LEVEL otherwise).
// Null count pointers are RPC_X_NULL_REF_POINTER; a null buffer with a size,
// ERROR_INVALID_USER_BUFFER.
BOOL EnumMonitorsA(LPCSTR pName, DWORD level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned);
BOOL EnumPortsA(LPCSTR pName, DWORD level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                LPDWORD pcReturned);
BOOL EnumPrintersA(DWORD flags, LPCSTR name, DWORD level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned);

// Opens a printer, the server (a null or empty name) or an Xcv object
// (",XcvMonitor NAME", ",XcvPort NAME"); the access asked is pDefault's (PRINTER_ACCESS_USE
// without one). A handle is closed with ClosePrinter only.
BOOL OpenPrinterA(LPCSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSA* pDefault);
BOOL ClosePrinter(HANDLE hPrinter);

// A printer's record, levels 1 and 2.
BOOL GetPrinterA(HANDLE hPrinter, DWORD level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 0 only: a command; with PRINTER_CONTROL_SET_STATUS the status value stands in the
// place of the record pointer.
BOOL SetPrinterA(HANDLE hPrinter, DWORD level, LPBYTE pPrinter, DWORD command);

// Adds a printer (level 2: its name, port and driver are required; the port must be
// one of EnumPortsA's) and opens it with full access; null with the last error
// otherwise (ERROR_PRINTER_ALREADY_EXISTS, ERROR_UNKNOWN_PORT, ERROR_ACCESS_DENIED ...).
HANDLE AddPrinterA(LPSTR pName, DWORD level, LPBYTE pPrinter);
// Deletes the printer of a handle (it needs DELETE or administer access); one with jobs
// is deleted once they are done, refusing new ones meanwhile.
BOOL DeletePrinter(HANDLE hPrinter);

// The jobs of a printer in queue order: NoJobs of them from the position FirstJob on.
BOOL EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned);

// A job's record, level 1.
BOOL GetJobA(HANDLE hPrinter, DWORD jobId, DWORD level, LPBYTE pJob, DWORD cbBuf,
             LPDWORD pcbNeeded);
// Level 0 (a command alone, no record) or 1 (JOB_INFO_1A, with a command or 0). Of a
// level-1 record this machine takes the status word (the bits a port monitor reports),
// the status text (null clears it), the document and user names unless null, the
// priority unless 0 and the position unless JOB_POSITION_UNSPECIFIED.
BOOL SetJobA(HANDLE hPrinter, DWORD jobId, DWORD level, LPBYTE pJob, DWORD command);

// Level 2 (MONITOR_INFO_2A) only.
BOOL AddMonitorA(LPCSTR pName, DWORD level, LPBYTE pMonitors);
BOOL DeleteMonitorA(LPCSTR pName, LPCSTR pEnvironment, LPCSTR pMonitorName);

// A print job on a printer's handle: StartDocPrinterA (level 1) answers the job's id (0
// with the last error on failure), WritePrinter adds data (the printer may begin to print
// while more comes), EndDocPrinter ends the document and queues it whole. A handle that
// is closed before EndDocPrinter leaves no job behind.
DWORD StartDocPrinterA(HANDLE hPrinter, DWORD level, LPBYTE pDocInfo);
BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL EndDocPrinter(HANDLE hPrinter);

// A call of the monitor's Xcv channel through an Xcv handle; the monitor's own result is
// in *pdwStatus, the function's only tells whether the call reached it.
BOOL XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, const BYTE* pInputData, DWORD cbInputData,
              PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);

} // namespace winhost
