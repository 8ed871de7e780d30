// The spooler's side of a port monitor: the function tables a monitor hands the spooler
// (MONITOREX on the NT line, the 13-entry table of the 95 family), the records of the port
// enumeration, and the record of a monitor's user interface. Laid out as the platform lays
// them out for 64-bit pointers; the 95 family passes 8-bit texts where the NT line passes
// wide ones, through the same entries.
#pragma once

#include "winhost/types.h"

#include <cstddef>

using ACCESS_MASK = DWORD;

// The time-outs of a communications port (SetPortTimeOuts).
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

struct MONITOR;

// The entries of a monitor, in the platform's order.
using PFN_ENUMPORTS = BOOL (*)(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                               LPDWORD pcbNeeded, LPDWORD pcReturned);
using PFN_OPENPORT = BOOL (*)(LPWSTR pName, PHANDLE pHandle);
using PFN_OPENPORTEX = BOOL (*)(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle,
                                MONITOR* pMonitor);
using PFN_STARTDOCPORT = BOOL (*)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                                  LPBYTE pDocInfo);
using PFN_WRITEPORT = BOOL (*)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
using PFN_READPORT = BOOL (*)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
using PFN_ENDDOCPORT = BOOL (*)(HANDLE hPort);
using PFN_CLOSEPORT = BOOL (*)(HANDLE hPort);
using PFN_ADDPORT = BOOL (*)(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
using PFN_ADDPORTEX = BOOL (*)(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
using PFN_CONFIGUREPORT = BOOL (*)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
using PFN_DELETEPORT = BOOL (*)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
using PFN_GETPRINTERDATAFROMPORT = BOOL (*)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                            LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                            DWORD cbOutBuffer, LPDWORD lpcbReturned);
using PFN_SETPORTTIMEOUTS = BOOL (*)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
using PFN_XCVOPENPORT = BOOL (*)(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
using PFN_XCVDATAPORT = DWORD (*)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData,
                                  DWORD cbInputData, PBYTE pOutputData, DWORD cbOutputData,
                                  PDWORD pcbOutputNeeded);
using PFN_XCVCLOSEPORT = BOOL (*)(HANDLE hXcv);

// The monitor's table on the NT line.
struct MONITOR {
    PFN_ENUMPORTS pfnEnumPorts;
    PFN_OPENPORT pfnOpenPort;
    PFN_OPENPORTEX pfnOpenPortEx;
    PFN_STARTDOCPORT pfnStartDocPort;
    PFN_WRITEPORT pfnWritePort;
    PFN_READPORT pfnReadPort;
    PFN_ENDDOCPORT pfnEndDocPort;
    PFN_CLOSEPORT pfnClosePort;
    PFN_ADDPORT pfnAddPort;
    PFN_ADDPORTEX pfnAddPortEx;
    PFN_CONFIGUREPORT pfnConfigurePort;
    PFN_DELETEPORT pfnDeletePort;
    PFN_GETPRINTERDATAFROMPORT pfnGetPrinterDataFromPort;
    PFN_SETPORTTIMEOUTS pfnSetPortTimeOuts;
    PFN_XCVOPENPORT pfnXcvOpenPort;
    PFN_XCVDATAPORT pfnXcvDataPort;
    PFN_XCVCLOSEPORT pfnXcvClosePort;
};
using LPMONITOR = MONITOR*;

// What a monitor's start function returns on the NT line: the size of the table
// (sizeof(MONITOR)), then the table.
struct MONITOREX {
    DWORD dwMonitorSize;
    MONITOR Monitor;
};
using LPMONITOREX = MONITOREX*;

// The table of the 95 family, filled into the caller's record by InitializeMonitorEx:
// no AddPortEx and no Xcv entries.
struct MONITOR9X {
    PFN_ENUMPORTS pfnEnumPorts;
    PFN_OPENPORT pfnOpenPort;
    PFN_OPENPORTEX pfnOpenPortEx;
    PFN_STARTDOCPORT pfnStartDocPort;
    PFN_WRITEPORT pfnWritePort;
    PFN_READPORT pfnReadPort;
    PFN_ENDDOCPORT pfnEndDocPort;
    PFN_CLOSEPORT pfnClosePort;
    PFN_ADDPORT pfnAddPort;
    PFN_CONFIGUREPORT pfnConfigurePort;
    PFN_DELETEPORT pfnDeletePort;
    PFN_GETPRINTERDATAFROMPORT pfnGetPrinterDataFromPort;
    PFN_SETPORTTIMEOUTS pfnSetPortTimeOuts;
};
using LPMONITOR9X = MONITOR9X*;

// The records of EnumPorts, levels 1 and 2 (wide on the NT line).
struct PORT_INFO_1W {
    LPWSTR pName;
};

struct PORT_INFO_2W {
    LPWSTR pPortName;
    LPWSTR pMonitorName;
    LPWSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
};

// The port-configuration entries of a monitor's user interface.
struct MONITORUI {
    DWORD dwMonitorUISize;
    BOOL(*pfnAddPortUI)
    (LPCWSTR pszServer, HWND hWnd, LPCWSTR pszPortNameIn, LPWSTR* ppszPortNameOut);
    BOOL (*pfnConfigurePortUI)(LPCWSTR pName, HWND hWnd, LPCWSTR pPortName);
    BOOL (*pfnDeletePortUI)(LPCWSTR pszServer, HWND hWnd, LPCWSTR pszPortName);
};
using PMONITORUI = MONITORUI*;

static_assert(sizeof(void*) == 8, "the records are laid out for 64-bit pointers");
static_assert(sizeof(MONITOR) == 136);
static_assert(sizeof(MONITOREX) == 144 && offsetof(MONITOREX, Monitor) == 8);
static_assert(sizeof(MONITOR9X) == 104);
static_assert(sizeof(PORT_INFO_1W) == 8);
static_assert(sizeof(PORT_INFO_2W) == 32 && offsetof(PORT_INFO_2W, fPortType) == 24 &&
              offsetof(PORT_INFO_2W, Reserved) == 28);
static_assert(sizeof(MONITORUI) == 32 && offsetof(MONITORUI, pfnAddPortUI) == 8);
static_assert(sizeof(COMMTIMEOUTS) == 20);
