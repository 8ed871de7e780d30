#include "support/SpoolerStandIn.h"

#include "winhost/spooler.h"
#include "winhost/text.h"

#include <algorithm>
#include <cstdio>

namespace lumo::test {
namespace {

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

} // namespace

SpoolerStandIn::SpoolerStandIn() {
    winhost::hosted::SetSpoolerService(this);
}

SpoolerStandIn::~SpoolerStandIn() {
    winhost::hosted::SetSpoolerService(nullptr);
}

void SpoolerStandIn::SetMonitors(std::vector<SpoolerMonitor> monitors) {
    std::lock_guard guard(myLock);
    myMonitors = std::move(monitors);
}

void SpoolerStandIn::SetPorts(std::vector<std::string> ports) {
    std::lock_guard guard(myLock);
    myPortsGiven = true;
    myPorts = std::move(ports);
}

void SpoolerStandIn::AddPrinter(const SpoolerPrinter& printer) {
    std::lock_guard guard(myLock);
    myPrinters.push_back(printer);
}

void SpoolerStandIn::AddPrinter(const std::string& name, const std::string& port) {
    SpoolerPrinter printer;
    printer.name = name;
    printer.portName = port;
    AddPrinter(printer);
}

void SpoolerStandIn::AddJob(const SpoolerJob& job) {
    std::lock_guard guard(myLock);
    myJobs.push_back(job);
}

void SpoolerStandIn::AfterNext(const std::string& call, std::function<void()> action) {
    std::lock_guard guard(myLock);
    myActions[call] = std::move(action);
}

void SpoolerStandIn::UpdateJob(const std::string& printer, DWORD id,
                               const std::function<void(SpoolerJob&)>& change) {
    std::lock_guard guard(myLock);
    for (SpoolerJob& j : myJobs)
        if (j.id == id && winhost::AnsiEqualNoCase(j.printerName, printer))
            change(j);
}

DWORD SpoolerStandIn::AfterCall(const std::string& call, DWORD result) {
    std::function<void()> action;
    {
        std::lock_guard guard(myLock);
        auto it = myActions.find(call);
        if (it == myActions.end())
            return result;
        action = std::move(it->second);
        myActions.erase(it);
    }
    action();
    return result;
}

void SpoolerStandIn::Stop(DWORD error) {
    std::lock_guard guard(myLock);
    myStopped = error;
}

void SpoolerStandIn::Refuse(const std::string& call, DWORD error) {
    std::lock_guard guard(myLock);
    myRefusals[call] = error;
}

void SpoolerStandIn::DenyAccess(DWORD rights) {
    std::lock_guard guard(myLock);
    myDeniedRights = rights;
}

std::vector<std::string> SpoolerStandIn::Calls() const {
    std::lock_guard guard(myLock);
    return myCalls;
}

size_t SpoolerStandIn::OpenHandles() const {
    std::lock_guard guard(myLock);
    return myHandles.size();
}

SpoolerStandIn::SpoolerPrinter SpoolerStandIn::Printer(const std::string& name) const {
    std::lock_guard guard(myLock);
    for (const SpoolerPrinter& p : myPrinters)
        if (winhost::AnsiEqualNoCase(p.name, name))
            return p;
    return {};
}

SpoolerStandIn::SpoolerJob SpoolerStandIn::Job(const std::string& printer, DWORD id) const {
    std::lock_guard guard(myLock);
    for (const SpoolerJob& j : myJobs)
        if (j.id == id && winhost::AnsiEqualNoCase(j.printerName, printer))
            return j;
    return {};
}

std::vector<SpoolerStandIn::SpoolerMonitor> SpoolerStandIn::Monitors() const {
    std::lock_guard guard(myLock);
    return myMonitors;
}

DWORD SpoolerStandIn::Enter(const std::string& call, const std::string& detail) {
    myCalls.push_back(detail.empty() ? call : call + " " + detail);
    if (myStopped != ERROR_SUCCESS)
        return myStopped;
    auto it = myRefusals.find(call);
    return it == myRefusals.end() ? ERROR_SUCCESS : it->second;
}

SpoolerStandIn::SpoolerPrinter* SpoolerStandIn::FindPrinter(const std::string& name) {
    for (SpoolerPrinter& p : myPrinters)
        if (winhost::AnsiEqualNoCase(p.name, name))
            return &p;
    return nullptr;
}

const std::string* SpoolerStandIn::Opened(SpoolerHandle handle) const {
    auto it = myHandles.find(handle);
    return it == myHandles.end() ? nullptr : &it->second;
}

DWORD SpoolerStandIn::EnumMonitors(std::vector<SpoolerMonitor>* monitors) {
    DWORD result = [&]() -> DWORD {
        std::lock_guard guard(myLock);
        if (DWORD e = Enter("EnumMonitors", ""))
            return e;
        *monitors = myMonitors;
        return ERROR_SUCCESS;
    }();
    return AfterCall("EnumMonitors", result);
}

DWORD SpoolerStandIn::EnumPorts(std::vector<std::string>* ports) {
    DWORD result = [&]() -> DWORD {
        std::lock_guard guard(myLock);
        if (DWORD e = Enter("EnumPorts", ""))
            return e;
        if (myPortsGiven) {
            *ports = myPorts;
            return ERROR_SUCCESS;
        }
        for (const SpoolerPrinter& p : myPrinters)
            if (std::find(ports->begin(), ports->end(), p.portName) == ports->end())
                ports->push_back(p.portName);
        return ERROR_SUCCESS;
    }();
    return AfterCall("EnumPorts", result);
}

DWORD SpoolerStandIn::EnumPrinters(DWORD flags, std::vector<SpoolerPrinter>* printers) {
    DWORD result = [&]() -> DWORD {
        std::lock_guard guard(myLock);
        if (DWORD e = Enter("EnumPrinters", Hex(flags)))
            return e;
        if (flags & PRINTER_ENUM_LOCAL)
            *printers = myPrinters;
        return ERROR_SUCCESS;
    }();
    return AfterCall("EnumPrinters", result);
}

DWORD SpoolerStandIn::OpenPrinter(const std::string& name, DWORD desiredAccess,
                                  SpoolerHandle* handle) {
    std::lock_guard guard(myLock);
    if (DWORD e = Enter("OpenPrinter", "'" + name + "' " + Hex(desiredAccess)))
        return e;
    if (desiredAccess & myDeniedRights)
        return ERROR_ACCESS_DENIED;
    bool server = name.empty() || name[0] == ',';
    if (!server && !FindPrinter(name))
        return ERROR_INVALID_PRINTER_NAME;
    *handle = myNextHandle++;
    myHandles[*handle] = name;
    return ERROR_SUCCESS;
}

DWORD SpoolerStandIn::ClosePrinter(SpoolerHandle handle) {
    std::lock_guard guard(myLock);
    const std::string* name = Opened(handle);
    DWORD e = Enter("ClosePrinter", name ? "'" + *name + "'" : "?");
    // A handle is closed whatever the spooler answers, as the platform's client does.
    myHandles.erase(handle);
    return e;
}

DWORD SpoolerStandIn::GetPrinter(SpoolerHandle handle, SpoolerPrinter* printer) {
    std::lock_guard guard(myLock);
    const std::string* name = Opened(handle);
    if (DWORD e = Enter("GetPrinter", name ? "'" + *name + "'" : "?"))
        return e;
    SpoolerPrinter* p = name ? FindPrinter(*name) : nullptr;
    if (!p)
        return ERROR_INVALID_HANDLE;
    *printer = *p;
    return ERROR_SUCCESS;
}

DWORD SpoolerStandIn::SetPrinter(SpoolerHandle handle, DWORD command, DWORD status) {
    DWORD result = [&]() -> DWORD {
        std::lock_guard guard(myLock);
        const std::string* name = Opened(handle);
        if (DWORD e = Enter("SetPrinter", (name ? "'" + *name + "' " : "? ") +
                                              std::to_string(command) + " " + Hex(status)))
            return e;
        SpoolerPrinter* p = name ? FindPrinter(*name) : nullptr;
        if (!p)
            return ERROR_INVALID_HANDLE;
        if (command == PRINTER_CONTROL_SET_STATUS)
            p->status = status;
        return ERROR_SUCCESS;
    }();
    return AfterCall("SetPrinter", result);
}

DWORD SpoolerStandIn::GetJob(SpoolerHandle handle, DWORD jobId, SpoolerJob* job) {
    DWORD result = [&]() -> DWORD {
        std::lock_guard guard(myLock);
        const std::string* name = Opened(handle);
        if (DWORD e = Enter("GetJob", (name ? "'" + *name + "' " : "? ") + std::to_string(jobId)))
            return e;
        for (const SpoolerJob& j : myJobs)
            if (name && j.id == jobId && winhost::AnsiEqualNoCase(j.printerName, *name)) {
                *job = j;
                return ERROR_SUCCESS;
            }
        return ERROR_INVALID_PARAMETER; // the platform's answer for an unknown job
    }();
    return AfterCall("GetJob", result);
}

DWORD SpoolerStandIn::SetJob(SpoolerHandle handle, DWORD jobId, const SpoolerJob* info,
                             DWORD command) {
    DWORD result = [&]() -> DWORD {
        std::lock_guard guard(myLock);
        const std::string* name = Opened(handle);
        std::string detail = (name ? "'" + *name + "' " : "? ") + std::to_string(jobId) + " " +
                             std::to_string(command);
        if (info)
            detail += " status " + Hex(info->status) +
                      (info->hasStatusText ? " '" + info->statusText + "'" : " (no text)");
        if (DWORD e = Enter("SetJob", detail))
            return e;
        for (SpoolerJob& j : myJobs) {
            if (!name || j.id != jobId || !winhost::AnsiEqualNoCase(j.printerName, *name))
                continue;
            if (info) {
                // As the machine's spooler takes a record: 0 leaves the priority and the
                // position as they are, an empty text the document's name.
                j.status = info->status;
                j.hasStatusText = info->hasStatusText;
                j.statusText = info->statusText;
                if (info->priority)
                    j.priority = info->priority;
                if (info->position)
                    j.position = info->position;
                if (!info->document.empty())
                    j.document = info->document;
            }
            if (command == JOB_CONTROL_CANCEL || command == JOB_CONTROL_DELETE)
                j.status |= JOB_STATUS_DELETING;
            else if (command == JOB_CONTROL_RESTART)
                j.status |= JOB_STATUS_RESTART;
            else if (command == JOB_CONTROL_SENT_TO_PRINTER)
                j.status |= JOB_STATUS_PRINTED;
            return ERROR_SUCCESS;
        }
        return ERROR_INVALID_PARAMETER;
    }();
    return AfterCall("SetJob", result);
}

DWORD SpoolerStandIn::AddMonitor(const SpoolerMonitor& monitor) {
    std::lock_guard guard(myLock);
    if (DWORD e = Enter("AddMonitor", "'" + monitor.name + "' '" + monitor.environment + "' '" +
                                          monitor.dllName + "'"))
        return e;
    for (const SpoolerMonitor& m : myMonitors)
        if (winhost::AnsiEqualNoCase(m.name, monitor.name))
            return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
    myMonitors.push_back(monitor);
    return ERROR_SUCCESS;
}

DWORD SpoolerStandIn::DeleteMonitor(const std::string& environment, const std::string& name) {
    std::lock_guard guard(myLock);
    if (DWORD e = Enter("DeleteMonitor", "'" + environment + "' '" + name + "'"))
        return e;
    for (auto it = myMonitors.begin(); it != myMonitors.end(); ++it)
        if (winhost::AnsiEqualNoCase(it->name, name)) {
            myMonitors.erase(it);
            return ERROR_SUCCESS;
        }
    return ERROR_UNKNOWN_PRINT_MONITOR;
}

DWORD SpoolerStandIn::XcvData(SpoolerHandle handle, const std::u16string& function,
                              const std::vector<BYTE>& input, DWORD outputSize,
                              std::vector<BYTE>* output, DWORD* needed, DWORD* status) {
    std::lock_guard guard(myLock);
    const std::string* name = Opened(handle);
    if (DWORD e =
            Enter("XcvData", (name ? "'" + *name + "' " : "? ") + winhost::WideToAnsi(function) +
                                 " " + std::to_string(input.size())))
        return e;
    // No monitor answers here: the channel's own tests bring theirs.
    output->clear();
    *needed = 0;
    *status = ERROR_INVALID_FUNCTION;
    return ERROR_SUCCESS;
}

} // namespace lumo::test

namespace lumo::test {

DWORD SpoolerStandIn::AddPrinter(const SpoolerPrinter& printer, SpoolerHandle* handle) {
    std::lock_guard guard(myLock);
    if (DWORD e = Enter("AddPrinter", "'" + printer.name + "' '" + printer.portName + "'"))
        return e;
    if (FindPrinter(printer.name))
        return ERROR_PRINTER_ALREADY_EXISTS;
    myPrinters.push_back(printer);
    *handle = myNextHandle++;
    myHandles[*handle] = printer.name;
    return ERROR_SUCCESS;
}

DWORD SpoolerStandIn::DeletePrinter(SpoolerHandle handle) {
    std::lock_guard guard(myLock);
    const std::string* name = Opened(handle);
    if (DWORD e = Enter("DeletePrinter", name ? "'" + *name + "'" : "?"))
        return e;
    auto it = std::find_if(myPrinters.begin(), myPrinters.end(), [&](const SpoolerPrinter& p) {
        return name && winhost::AnsiEqualNoCase(p.name, *name);
    });
    if (it == myPrinters.end())
        return ERROR_INVALID_HANDLE;
    myPrinters.erase(it);
    return ERROR_SUCCESS;
}

DWORD SpoolerStandIn::EnumJobs(SpoolerHandle handle, DWORD first, DWORD count,
                               std::vector<SpoolerJob>* jobs) {
    std::lock_guard guard(myLock);
    const std::string* name = Opened(handle);
    if (DWORD e = Enter("EnumJobs", name ? "'" + *name + "'" : "?"))
        return e;
    DWORD position = 0;
    for (const SpoolerJob& j : myJobs)
        if (name && winhost::AnsiEqualNoCase(j.printerName, *name) && position++ >= first &&
            jobs->size() < count)
            jobs->push_back(j);
    return ERROR_SUCCESS;
}

DWORD SpoolerStandIn::StartDocPrinter(SpoolerHandle handle, const SpoolerDocument& document,
                                      DWORD* jobId) {
    std::lock_guard guard(myLock);
    const std::string* name = Opened(handle);
    if (DWORD e =
            Enter("StartDocPrinter", (name ? "'" + *name + "' '" : "? '") + document.name + "'"))
        return e;
    if (!name || !FindPrinter(*name))
        return ERROR_INVALID_HANDLE;
    SpoolerJob job;
    job.id = myNextJob++;
    job.printerName = *name;
    job.document = document.name;
    job.status = JOB_STATUS_SPOOLING;
    myJobs.push_back(job);
    myDocuments[handle] = job.id;
    *jobId = job.id;
    return ERROR_SUCCESS;
}

SpoolerStandIn::SpoolerJob* SpoolerStandIn::Spooled(SpoolerHandle handle) {
    auto document = myDocuments.find(handle);
    if (document == myDocuments.end())
        return nullptr;
    for (SpoolerJob& j : myJobs)
        if (j.id == document->second)
            return &j;
    return nullptr;
}

DWORD SpoolerStandIn::WritePrinter(SpoolerHandle handle, const BYTE* data, DWORD size,
                                   DWORD* written) {
    std::lock_guard guard(myLock);
    if (DWORD e = Enter("WritePrinter", std::to_string(size)))
        return e;
    SpoolerJob* job = Spooled(handle);
    if (!job)
        return ERROR_SPL_NO_STARTDOC;
    job->size += size;
    myData[job->id].append(reinterpret_cast<const char*>(data), size);
    *written = size;
    return ERROR_SUCCESS;
}

DWORD SpoolerStandIn::EndDocPrinter(SpoolerHandle handle) {
    std::lock_guard guard(myLock);
    if (DWORD e = Enter("EndDocPrinter", ""))
        return e;
    SpoolerJob* job = Spooled(handle);
    if (!job)
        return ERROR_SPL_NO_STARTDOC;
    job->status &= ~JOB_STATUS_SPOOLING;
    myDocuments.erase(handle);
    return ERROR_SUCCESS;
}

std::string SpoolerStandIn::JobData(DWORD id) const {
    std::lock_guard guard(myLock);
    auto it = myData.find(id);
    return it == myData.end() ? std::string() : it->second;
}

} // namespace lumo::test
