#include "PrintSpooler.h"

#include "BoundedCall.h"
#include "JobWorker.h"
#include "ServiceLog.h"
#include "SpoolerRegistry.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/spooler.h"
#include "winhost/system.h"
#include "winhost/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <unistd.h>

namespace lumo::spooler {
namespace {

using winhost::hosted::SpoolerCaller;
using winhost::hosted::SpoolerDocument;
using winhost::hosted::SpoolerHandle;
using winhost::hosted::SpoolerJob;
using winhost::hosted::SpoolerMonitor;
using winhost::hosted::SpoolerPrinter;

constexpr DWORD SERVER_ALL_ACCESS =
    STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE;
constexpr size_t kMaxName = 220;

bool OnTheNtLine() {
    const winhost::hosted::OsInfo* os = winhost::hosted::FindSystem(winhost::hosted::Config().os);
    return !os || os->platformId == winhost::VER_PLATFORM_WIN32_NT;
}

// The environment this machine's monitors are for.
std::string Environment() {
    return OnTheNtLine() ? "Windows NT x86" : "Windows 4.0";
}

bool IsEnvironment(const std::string& environment) {
    if (environment.empty())
        return true;
    if (OnTheNtLine())
        return winhost::AnsiEqualNoCase(environment, "Windows NT x86") ||
               winhost::AnsiEqualNoCase(environment, "Windows x64");
    return winhost::AnsiEqualNoCase(environment, "Windows 4.0");
}

// The rights of a kind of object: all of them, those everyone has, and what writing means.
struct ObjectRights {
    DWORD all;
    DWORD use;
    DWORD write;
};
constexpr ObjectRights kPrinterRights{PRINTER_ALL_ACCESS, PRINTER_ACCESS_USE, PRINTER_ACCESS_USE};
constexpr ObjectRights kServerRights{SERVER_ALL_ACCESS, SERVER_ACCESS_ENUMERATE,
                                     SERVER_ACCESS_ADMINISTER};

// The rights asked, in the object's own terms (none asked: use; the maximum: what the
// caller may have).
DWORD Rights(DWORD asked, bool administrator, const ObjectRights& object) {
    if (asked == 0)
        asked = object.use;
    if (asked & MAXIMUM_ALLOWED)
        asked = administrator ? object.all : object.use | READ_CONTROL;
    if (asked & GENERIC_ALL)
        asked |= object.all;
    if (asked & (GENERIC_READ | GENERIC_EXECUTE))
        asked |= object.use | READ_CONTROL;
    if (asked & GENERIC_WRITE)
        asked |= object.write | READ_CONTROL;
    return asked & (object.all | READ_CONTROL | SYNCHRONIZE);
}

// What only an administrator may be given.
constexpr DWORD kAdministrativeRights =
    PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER | DELETE | WRITE_DAC | WRITE_OWNER;

bool IsObjectName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxName &&
           name.find_first_of("\\,;\r\n\t") == std::string::npos;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           winhost::AnsiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

// "\\COMPUTER\name" names the same as "name" on this computer; a name of another server
// is no name here.
bool LocalName(const std::string& name, std::string* local) {
    if (name.rfind("\\\\", 0) != 0) {
        *local = name;
        return true;
    }
    size_t cut = name.find('\\', 2);
    std::string server = name.substr(2, cut == std::string::npos ? std::string::npos : cut - 2);
    if (!winhost::AnsiEqualNoCase(server, winhost::hosted::Config().computerName))
        return false;
    *local = cut == std::string::npos ? "" : name.substr(cut + 1);
    return true;
}

std::string PrinterKey(const std::string& name) {
    return std::string(SpoolerRegistry::kPrinters) + "\\" + name;
}

std::string MonitorKey(const std::string& name) {
    return std::string(SpoolerRegistry::kMonitors) + "\\" + name;
}

DWORD SavePrinter(const SpoolerPrinter& p, DWORD status) {
    using R = SpoolerRegistry;
    return R::Write(PrinterKey(p.name),
                    {R::Text("Name", p.name), R::Text("Share Name", p.shareName),
                     R::Text("Port", p.portName), R::Text("Printer Driver", p.driverName),
                     R::Text("Description", p.comment), R::Text("Location", p.location),
                     R::Text("Print Processor", p.printProcessor), R::Text("Datatype", p.datatype),
                     R::Text("Parameters", ""), R::Text("Separator File", ""),
                     R::Number("Attributes", p.attributes), R::Number("Priority", 1),
                     R::Number("Default Priority", 0), R::Number("StartTime", 0),
                     R::Number("UntilTime", 0), R::Number("Status", status)});
}

} // namespace

PrintSpooler::PrintSpooler(const SpoolerSettings& settings)
    : myState(std::make_shared<SpoolerState>(settings)) {}

PrintSpooler::~PrintSpooler() {
    Stop();
}

std::string PrintSpooler::SpoolPath() const {
    return myState->folder.Path();
}

bool PrintSpooler::Start(std::string* error) {
    if (!myState->folder.Open(error))
        return false;
    StartMonitors();
    RefreshPorts(AllMonitors());
    LoadPrinters();
    RecoverJobs();
    std::lock_guard lock(myState->lock);
    for (auto& [name, queue] : myState->printers)
        JobWorker::Start(myState, queue);
    return true;
}

void PrintSpooler::Stop() {
    std::unique_lock lock(myState->lock);
    myState->stopping = true;
    for (auto& [name, queue] : myState->printers)
        queue->changed.notify_all();
    // A worker stuck in a monitor's call is not waited for beyond this: the process ends
    // around it.
    myState->workersChanged.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return myState->workers == 0; });
}

void PrintSpooler::StartMonitors() {
    std::vector<std::future<void>> starts;
    for (const std::string& name : SpoolerRegistry::SubKeys(SpoolerRegistry::kMonitors)) {
        std::string driver = SpoolerRegistry::ReadText(MonitorKey(name), "Driver");
        if (driver.empty())
            continue;
        starts.push_back(std::async(std::launch::async, [this, name, driver] {
            std::shared_ptr<MonitorModule> monitor;
            DWORD e =
                MonitorModule::Start(name, driver, myState->settings.startMilliseconds, &monitor);
            if (e != ERROR_SUCCESS) {
                ServiceLog("monitor '%s' (%s) did not start: error %u", name.c_str(),
                           driver.c_str(), static_cast<unsigned>(e));
                return;
            }
            ServiceLog("monitor '%s' (%s) started", name.c_str(), driver.c_str());
            std::lock_guard lock(myState->lock);
            myState->monitors[name] = monitor;
        }));
    }
    for (auto& start : starts)
        start.wait();
}

void PrintSpooler::LoadPrinters() {
    for (const std::string& name : SpoolerRegistry::SubKeys(SpoolerRegistry::kPrinters)) {
        std::string key = PrinterKey(name);
        SpoolerPrinter p;
        p.name = name;
        p.portName = SpoolerRegistry::ReadText(key, "Port");
        p.driverName = SpoolerRegistry::ReadText(key, "Printer Driver");
        p.comment = SpoolerRegistry::ReadText(key, "Description");
        p.location = SpoolerRegistry::ReadText(key, "Location");
        p.shareName = SpoolerRegistry::ReadText(key, "Share Name");
        std::string processor = SpoolerRegistry::ReadText(key, "Print Processor");
        std::string datatype = SpoolerRegistry::ReadText(key, "Datatype");
        if (!processor.empty())
            p.printProcessor = processor;
        if (!datatype.empty())
            p.datatype = datatype;
        p.attributes = SpoolerRegistry::ReadNumber(key, "Attributes", PRINTER_ATTRIBUTE_LOCAL);
        auto queue = std::make_shared<PrintQueue>(p);
        queue->paused =
            (SpoolerRegistry::ReadNumber(key, "Status", 0) & PRINTER_STATUS_PAUSED) != 0;
        std::lock_guard lock(myState->lock);
        myState->printers[name] = queue;
    }
}

void PrintSpooler::RecoverJobs() {
    DWORD highest = 0;
    std::vector<JobRecord> jobs = myState->folder.Recover(&highest);
    std::lock_guard lock(myState->lock);
    myState->lastJobId = highest;
    for (const JobRecord& record : jobs) {
        auto it = myState->printers.find(record.printer);
        if (it == myState->printers.end()) {
            myState->folder.Remove(record.id);
            continue;
        }
        it->second->Jobs().push_back(std::make_shared<PrintJob>(record));
        ServiceLog("job %u of '%s' queued again", static_cast<unsigned>(record.id),
                   record.printer.c_str());
    }
}

std::vector<std::shared_ptr<MonitorModule>> PrintSpooler::AllMonitors() {
    std::lock_guard lock(myState->lock);
    std::vector<std::shared_ptr<MonitorModule>> all;
    for (const auto& [name, monitor] : myState->monitors)
        all.push_back(monitor);
    return all;
}

void PrintSpooler::RefreshPorts(const std::vector<std::shared_ptr<MonitorModule>>& monitors) {
    for (const auto& monitor : monitors) {
        {
            std::lock_guard lock(myState->lock);
            // One listing of a monitor at a time: a monitor that has not answered the last
            // one keeps the ports it had.
            if (!myState->listing.insert(monitor->Name()).second)
                continue;
        }
        std::shared_ptr<SpoolerState> state = myState;
        BoundedCall::Run(
            [state, monitor] {
                MonitorHold hold(monitor);
                std::vector<std::string> ports;
                DWORD e = monitor->EnumPorts(&ports);
                std::lock_guard lock(state->lock);
                state->listing.erase(monitor->Name());
                auto it = state->monitors.find(monitor->Name());
                if (e == ERROR_SUCCESS && it != state->monitors.end() && it->second == monitor)
                    state->SetPorts(monitor->Name(), ports);
            },
            myState->settings.listMilliseconds);
    }
}

SpoolerHandle PrintSpooler::AddHandle(OpenHandle handle) {
    SpoolerHandle id = myState->nextHandle++;
    myState->handles[id] = std::move(handle);
    return id;
}

PrintSpooler::OpenPrinterHandle PrintSpooler::PrinterHandle(SpoolerHandle handle) {
    auto it = myState->handles.find(handle);
    if (it == myState->handles.end() || it->second.kind != OpenHandle::Kind::Printer)
        return {nullptr, nullptr, ERROR_INVALID_HANDLE};
    auto q = myState->printers.find(it->second.printer);
    if (q == myState->printers.end())
        return {nullptr, nullptr, ERROR_PRINTER_DELETED};
    return {&it->second, q->second, ERROR_SUCCESS};
}

DWORD PrintSpooler::EnumMonitors(std::vector<SpoolerMonitor>* monitors) {
    std::lock_guard lock(myState->lock);
    for (const auto& [name, monitor] : myState->monitors)
        monitors->push_back({name, Environment(), monitor->DllName()});
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::EnumPorts(std::vector<std::string>* ports) {
    RefreshPorts(AllMonitors());
    std::lock_guard lock(myState->lock);
    for (const SpoolerState::Port& port : myState->ports)
        ports->push_back(port.name);
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::EnumPrinters(DWORD flags, std::vector<SpoolerPrinter>* printers) {
    if (!(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT)))
        return ERROR_SUCCESS; // this machine has no connections to other servers' printers
    std::lock_guard lock(myState->lock);
    for (const auto& [name, queue] : myState->printers)
        if (!queue->pendingDeletion)
            printers->push_back(queue->View());
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::OpenPrinter(const std::string& fullName, DWORD desiredAccess,
                                SpoolerHandle* handle) {
    SpoolerCaller caller = winhost::hosted::CurrentSpoolerCaller();
    std::string name;
    if (!LocalName(fullName, &name))
        return ERROR_INVALID_PRINTER_NAME;
    OpenHandle opened;
    opened.caller = caller;
    bool xcvMonitor = StartsWithNoCase(name, ",XcvMonitor ");
    bool xcvPort = StartsWithNoCase(name, ",XcvPort ");
    bool printer = !xcvMonitor && !xcvPort && !name.empty();
    opened.access =
        Rights(desiredAccess, caller.administrator, printer ? kPrinterRights : kServerRights);
    if ((opened.access & kAdministrativeRights) && !caller.administrator)
        return ERROR_ACCESS_DENIED;
    std::unique_lock lock(myState->lock);
    if (myState->handles.size() >= myState->settings.maxHandles)
        return ERROR_NO_SYSTEM_RESOURCES;
    if (name.empty()) {
        opened.kind = OpenHandle::Kind::Server;
        *handle = AddHandle(opened);
        return ERROR_SUCCESS;
    }
    if (printer) {
        auto it = myState->printers.find(name);
        // One waiting to be deleted still opens: its jobs may be watched and cancelled.
        if (it == myState->printers.end())
            return ERROR_INVALID_PRINTER_NAME;
        opened.kind = OpenHandle::Kind::Printer;
        opened.printer = it->second->Name();
        *handle = AddHandle(opened);
        return ERROR_SUCCESS;
    }
    // An Xcv channel: to a monitor by its name, or to the monitor that owns a port.
    std::string object = name.substr(xcvMonitor ? 12 : 9);
    std::shared_ptr<MonitorModule> monitor;
    if (xcvMonitor) {
        auto it = myState->monitors.find(object);
        monitor = it == myState->monitors.end() ? nullptr : it->second;
    } else {
        monitor = myState->MonitorOfPort(object);
    }
    if (!monitor || !monitor->HasXcv())
        return ERROR_INVALID_PRINTER_NAME;
    lock.unlock();
    HANDLE xcv = nullptr;
    {
        MonitorHold hold(monitor);
        if (DWORD e = monitor->XcvOpenPort(xcvPort ? object : "", opened.access, &xcv))
            return e;
    }
    opened.kind = OpenHandle::Kind::Xcv;
    opened.monitor = monitor;
    opened.xcv = xcv;
    lock.lock();
    *handle = AddHandle(opened);
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::ClosePrinter(SpoolerHandle handle) {
    std::unique_lock lock(myState->lock);
    auto it = myState->handles.find(handle);
    if (it == myState->handles.end())
        return ERROR_INVALID_HANDLE;
    OpenHandle closed = std::move(it->second);
    myState->handles.erase(it);
    if (closed.document) {
        // A job whose document never ended is no job: it goes, printed in part or not.
        std::shared_ptr<PrintJob> job = closed.document;
        job->Set(JOB_STATUS_DELETING);
        job->Clear(JOB_STATUS_SPOOLING);
        job->CloseWriteDescriptor();
        auto q = myState->printers.find(closed.printer);
        if (q != myState->printers.end()) {
            std::shared_ptr<PrintQueue> queue = q->second;
            if (!job->Has(JOB_STATUS_PRINTING))
                myState->EndJob(*queue, job, JOB_STATUS_DELETING);
            queue->changed.notify_all();
        }
        ServiceLog("job %u of '%s' dropped: its handle closed before its end",
                   static_cast<unsigned>(job->Id()), closed.printer.c_str());
    }
    if (closed.kind == OpenHandle::Kind::Xcv) {
        lock.unlock();
        MonitorHold hold(closed.monitor);
        closed.monitor->XcvClosePort(closed.xcv);
    }
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::GetPrinter(SpoolerHandle handle, SpoolerPrinter* printer) {
    std::lock_guard lock(myState->lock);
    auto [h, queue, error] = PrinterHandle(handle);
    if (error)
        return error;
    *printer = queue->View();
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::SetPrinter(SpoolerHandle handle, DWORD command, DWORD status) {
    std::lock_guard lock(myState->lock);
    auto [h, queue, error] = PrinterHandle(handle);
    if (error)
        return error;
    if (!(h->access & PRINTER_ACCESS_ADMINISTER))
        return ERROR_ACCESS_DENIED;
    switch (command) {
    case PRINTER_CONTROL_SET_STATUS:
        queue->setStatus = status;
        break;
    case PRINTER_CONTROL_PAUSE:
    case PRINTER_CONTROL_RESUME:
        queue->paused = command == PRINTER_CONTROL_PAUSE;
        if (DWORD saved = SpoolerRegistry::Write(
                PrinterKey(queue->Name()),
                {SpoolerRegistry::Number("Status", queue->paused ? PRINTER_STATUS_PAUSED : 0)}))
            return saved;
        break;
    case PRINTER_CONTROL_PURGE:
        for (const auto& job : std::vector<std::shared_ptr<PrintJob>>(queue->Jobs())) {
            job->Set(JOB_STATUS_DELETING);
            if (!job->Has(JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING))
                myState->EndJob(*queue, job, JOB_STATUS_DELETING);
        }
        break;
    default:
        return ERROR_INVALID_PRINTER_COMMAND;
    }
    queue->changed.notify_all();
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::GetJob(SpoolerHandle handle, DWORD jobId, SpoolerJob* job) {
    std::lock_guard lock(myState->lock);
    auto [h, queue, error] = PrinterHandle(handle);
    if (error)
        return error;
    if (std::shared_ptr<PrintJob> queued = queue->Find(jobId)) {
        *job = queued->View(queue->PositionOf(*queued));
        return ERROR_SUCCESS;
    }
    // A job that ended lately is still told of, as ended.
    for (auto it = myState->ended.rbegin(); it != myState->ended.rend(); ++it)
        if (it->id == jobId && winhost::AnsiEqualNoCase(it->printerName, queue->Name())) {
            *job = *it;
            return ERROR_SUCCESS;
        }
    return ERROR_INVALID_PARAMETER;
}

DWORD PrintSpooler::SetJob(SpoolerHandle handle, DWORD jobId, const SpoolerJob* info,
                           DWORD command) {
    std::lock_guard lock(myState->lock);
    auto [h, queue, error] = PrinterHandle(handle);
    if (error)
        return error;
    std::shared_ptr<PrintJob> job = queue->Find(jobId);
    if (!job)
        return ERROR_INVALID_PARAMETER;
    // A job is its owner's to change, and any administrator's.
    if (!(h->access & PRINTER_ACCESS_ADMINISTER) &&
        !(h->caller.uid == job->Record().uid && !h->caller.userName.empty()))
        return ERROR_ACCESS_DENIED;
    if (info) {
        if (info->priority != 0 && (info->priority < MIN_PRIORITY || info->priority > MAX_PRIORITY))
            return ERROR_INVALID_PRIORITY;
        job->Report(info->status, info->hasStatusText, info->statusText);
        if (!info->document.empty())
            job->Record().document = info->document;
        if (info->priority != 0)
            job->Record().priority = info->priority;
        if (info->position != JOB_POSITION_UNSPECIFIED)
            queue->MoveTo(job, info->position);
    }
    switch (command) {
    case 0:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
        break;
    case JOB_CONTROL_PAUSE:
        job->Set(JOB_STATUS_PAUSED);
        break;
    case JOB_CONTROL_RESUME:
        job->Clear(JOB_STATUS_PAUSED);
        break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
        if (!job->Has(JOB_STATUS_DELETING))
            ServiceLog("job %u of '%s' cancelled", static_cast<unsigned>(jobId),
                       queue->Name().c_str());
        job->Set(JOB_STATUS_DELETING);
        if (!job->Has(JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING))
            myState->EndJob(*queue, job, JOB_STATUS_DELETING);
        break;
    case JOB_CONTROL_RESTART:
        // Only a job under way has anything to do again; a queued one starts at its start.
        if (job->Has(JOB_STATUS_PRINTING)) {
            job->Set(JOB_STATUS_RESTART);
            ServiceLog("job %u of '%s' restarted", static_cast<unsigned>(jobId),
                       queue->Name().c_str());
        }
        break;
    case JOB_CONTROL_SENT_TO_PRINTER:
        job->Set(JOB_STATUS_PRINTED);
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    queue->changed.notify_all();
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::AddMonitor(const SpoolerMonitor& m) {
    if (!winhost::hosted::CurrentSpoolerCaller().administrator)
        return ERROR_ACCESS_DENIED;
    if (!IsEnvironment(m.environment))
        return ERROR_INVALID_ENVIRONMENT;
    if (!IsObjectName(m.name) || m.dllName.empty() || m.dllName.size() > kMaxName ||
        m.dllName.find_first_of("\\/:") != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    {
        std::lock_guard lock(myState->lock);
        if (myState->monitors.count(m.name) || myState->listing.count(m.name))
            return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
        myState->listing.insert(m.name); // no second add of the name meanwhile
    }
    std::string key = MonitorKey(m.name);
    bool existed = SpoolerRegistry::Exists(key);
    DWORD e = SpoolerRegistry::Write(key, {SpoolerRegistry::Text("Driver", m.dllName)});
    std::shared_ptr<MonitorModule> monitor;
    if (e == ERROR_SUCCESS)
        e = MonitorModule::Start(m.name, m.dllName, myState->settings.startMilliseconds, &monitor);
    if (e != ERROR_SUCCESS) {
        // What the monitor's key held before (its ports, say) stays.
        if (existed)
            SpoolerRegistry::DeleteValue(key, "Driver");
        else
            SpoolerRegistry::DeleteTree(key);
        ServiceLog("monitor '%s' (%s) not added: error %u", m.name.c_str(), m.dllName.c_str(),
                   static_cast<unsigned>(e));
    } else {
        ServiceLog("monitor '%s' (%s) added", m.name.c_str(), m.dllName.c_str());
    }
    {
        std::lock_guard lock(myState->lock);
        myState->listing.erase(m.name);
        if (monitor)
            myState->monitors[m.name] = monitor;
    }
    if (monitor)
        RefreshPorts({monitor});
    return e;
}

DWORD PrintSpooler::DeleteMonitor(const std::string& environment, const std::string& name) {
    if (!winhost::hosted::CurrentSpoolerCaller().administrator)
        return ERROR_ACCESS_DENIED;
    if (!IsEnvironment(environment))
        return ERROR_INVALID_ENVIRONMENT;
    std::shared_ptr<MonitorModule> monitor;
    {
        std::lock_guard lock(myState->lock);
        auto it = myState->monitors.find(name);
        if (it == myState->monitors.end())
            return ERROR_UNKNOWN_PRINT_MONITOR;
        if (myState->MonitorInUse(*it->second) || myState->listing.count(name))
            return ERROR_BUSY;
        monitor = it->second;
        myState->monitors.erase(it);
        myState->SetPorts(monitor->Name(), {});
    }
    std::string key = monitor->KeyPath();
    monitor.reset(); // the last holder: the module is unloaded
    ServiceLog("monitor '%s' deleted", name.c_str());
    return SpoolerRegistry::DeleteTree(key);
}

DWORD PrintSpooler::XcvData(SpoolerHandle handle, const std::u16string& function,
                            const std::vector<BYTE>& input, DWORD outputSize,
                            std::vector<BYTE>* output, DWORD* needed, DWORD* status) {
    std::shared_ptr<MonitorModule> monitor;
    HANDLE xcv = nullptr;
    {
        std::lock_guard lock(myState->lock);
        auto it = myState->handles.find(handle);
        if (it == myState->handles.end() || it->second.kind != OpenHandle::Kind::Xcv)
            return ERROR_INVALID_HANDLE;
        monitor = it->second.monitor;
        xcv = it->second.xcv;
    }
    {
        MonitorHold hold(monitor);
        if (DWORD e =
                monitor->XcvDataPort(xcv, function, input, outputSize, output, needed, status))
            return e;
    }
    // The monitor added or removed a port: the spooler's list learns it now.
    if (*status == ERROR_SUCCESS && (function == u"AddPort" || function == u"DeletePort"))
        RefreshPorts({monitor});
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::AddPrinter(const SpoolerPrinter& given, SpoolerHandle* handle) {
    SpoolerCaller caller = winhost::hosted::CurrentSpoolerCaller();
    if (!caller.administrator)
        return ERROR_ACCESS_DENIED;
    SpoolerPrinter p = given;
    if (!IsObjectName(p.name))
        return ERROR_INVALID_PRINTER_NAME;
    // One port a printer: pools of ports are not offered.
    if (p.portName.find(',') != std::string::npos)
        return ERROR_NOT_SUPPORTED;
    if (p.driverName.empty() || p.driverName.size() > kMaxName)
        return ERROR_UNKNOWN_PRINTER_DRIVER;
    if (p.printProcessor.empty())
        p.printProcessor = "WinPrint";
    if (!winhost::AnsiEqualNoCase(p.printProcessor, "WinPrint"))
        return ERROR_UNKNOWN_PRINTPROCESSOR;
    if (p.datatype.empty())
        p.datatype = "RAW";
    if (!winhost::AnsiEqualNoCase(p.datatype, "RAW"))
        return ERROR_INVALID_DATATYPE;
    for (const std::string* text : {&p.comment, &p.location, &p.shareName})
        if (text->size() > kMaxName)
            return ERROR_INVALID_PARAMETER;
    p.attributes |= PRINTER_ATTRIBUTE_LOCAL;
    p.status = 0;
    p.jobs = 0;
    RefreshPorts(AllMonitors()); // the port may be one a monitor made a moment ago
    {
        std::lock_guard lock(myState->lock);
        if (myState->printers.count(p.name))
            return ERROR_PRINTER_ALREADY_EXISTS;
        if (!myState->PortExists(p.portName))
            return ERROR_UNKNOWN_PORT;
        if (myState->handles.size() >= myState->settings.maxHandles)
            return ERROR_NO_SYSTEM_RESOURCES;
        auto queue = std::make_shared<PrintQueue>(p);
        if (DWORD e = SavePrinter(p, 0))
            return e;
        myState->printers[p.name] = queue;
        JobWorker::Start(myState, queue);
        OpenHandle opened;
        opened.kind = OpenHandle::Kind::Printer;
        opened.printer = p.name;
        opened.access = PRINTER_ALL_ACCESS;
        opened.caller = caller;
        *handle = AddHandle(opened);
    }
    ServiceLog("printer '%s' added on port %s", p.name.c_str(), p.portName.c_str());
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::DeletePrinter(SpoolerHandle handle) {
    std::lock_guard lock(myState->lock);
    auto [h, queue, error] = PrinterHandle(handle);
    if (error)
        return error;
    if (!(h->access & (PRINTER_ACCESS_ADMINISTER | DELETE)))
        return ERROR_ACCESS_DENIED;
    queue->pendingDeletion = true;
    ServiceLog("printer '%s' deleted%s", queue->Name().c_str(),
               queue->Jobs().empty() ? "" : " once its jobs are done");
    myState->DeleteIfDone(*queue);
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::EnumJobs(SpoolerHandle handle, DWORD first, DWORD count,
                             std::vector<SpoolerJob>* jobs) {
    std::lock_guard lock(myState->lock);
    auto [h, queue, error] = PrinterHandle(handle);
    if (error)
        return error;
    const auto& queued = queue->Jobs();
    for (size_t i = first; i < queued.size() && jobs->size() < count; ++i)
        jobs->push_back(queued[i]->View(static_cast<DWORD>(i + 1)));
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::StartDocPrinter(SpoolerHandle handle, const SpoolerDocument& document,
                                    DWORD* jobId) {
    std::lock_guard lock(myState->lock);
    auto [h, queue, error] = PrinterHandle(handle);
    if (error)
        return error;
    if (h->document)
        return ERROR_INVALID_PRINTER_STATE;
    if (queue->pendingDeletion)
        return ERROR_PRINTER_DELETED;
    if (!document.outputFile.empty())
        return ERROR_NOT_SUPPORTED; // printing to a file is not offered
    std::string datatype =
        document.datatype.empty() ? queue->Printer().datatype : document.datatype;
    if (!winhost::AnsiEqualNoCase(datatype, "RAW"))
        return ERROR_INVALID_DATATYPE;
    if (myState->QueuedJobs() >= myState->settings.maxJobs ||
        (!h->caller.administrator &&
         myState->QueuedJobsOf(h->caller.uid) >= myState->settings.maxJobsOfUser))
        return ERROR_NO_SYSTEM_RESOURCES;
    JobRecord record;
    record.id = myState->NextJobId();
    if (record.id == 0)
        return ERROR_NO_SYSTEM_RESOURCES;
    record.printer = queue->Name();
    record.document = document.name.substr(0, kMaxName);
    record.datatype = "RAW";
    record.user = h->caller.userName;
    record.uid = h->caller.uid;
    record.machine = winhost::hosted::Config().computerName;
    record.submitted = winhost::GetCalendarSeconds();
    DWORD e = ERROR_SUCCESS;
    int fd = myState->folder.CreateData(record.id, &e);
    if (fd < 0)
        return e;
    if ((e = myState->folder.WriteRecord(record)) != ERROR_SUCCESS) {
        close(fd);
        myState->folder.Remove(record.id);
        return e;
    }
    auto job = std::make_shared<PrintJob>(record);
    job->Set(JOB_STATUS_SPOOLING);
    job->SetWriteDescriptor(fd);
    queue->Jobs().push_back(job);
    h->document = job;
    queue->changed.notify_all();
    *jobId = record.id;
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::Document(SpoolerHandle handle, bool ending, std::shared_ptr<PrintJob>* job) {
    std::lock_guard lock(myState->lock);
    auto it = myState->handles.find(handle);
    if (it == myState->handles.end() || it->second.kind != OpenHandle::Kind::Printer)
        return ERROR_INVALID_HANDLE;
    *job = it->second.document;
    if (!*job)
        return ERROR_SPL_NO_STARTDOC;
    if (ending)
        it->second.document.reset();
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::WritePrinter(SpoolerHandle handle, const BYTE* data, DWORD size,
                                 DWORD* written) {
    *written = 0;
    std::shared_ptr<PrintJob> job;
    if (DWORD e = Document(handle, false, &job))
        return e;
    std::lock_guard writing(job->writeLock);
    int fd = -1;
    uint64_t offset = 0;
    {
        std::lock_guard lock(myState->lock);
        if (job->Has(JOB_STATUS_DELETING))
            return ERROR_PRINT_CANCELLED;
        // After a failed write nothing more goes in: the job's data has no gaps.
        if (DWORD failed = job->WriteFailure())
            return failed;
        fd = job->WriteDescriptor();
        offset = job->Record().size;
        if (fd < 0)
            return ERROR_SPL_NO_STARTDOC;
        if (offset + size > myState->settings.maxJobBytes) {
            job->SetWriteFailure(ERROR_DISK_FULL);
            return ERROR_DISK_FULL;
        }
    }
    // The data goes to the file without the spooler's lock: a large write holds nobody.
    if (DWORD e = SpoolFolder::WriteAt(fd, data, size, offset)) {
        std::lock_guard lock(myState->lock);
        job->SetWriteFailure(e);
        return e;
    }
    std::lock_guard lock(myState->lock);
    job->Record().size += size;
    auto q = myState->printers.find(job->Record().printer);
    if (q != myState->printers.end())
        q->second->changed.notify_all();
    *written = size;
    return ERROR_SUCCESS;
}

DWORD PrintSpooler::EndDocPrinter(SpoolerHandle handle) {
    std::shared_ptr<PrintJob> job;
    if (DWORD e = Document(handle, true, &job))
        return e;
    std::lock_guard writing(job->writeLock); // after a write still under way
    std::lock_guard lock(myState->lock);
    job->Record().complete = true;
    job->Clear(JOB_STATUS_SPOOLING);
    job->CloseWriteDescriptor();
    // Written whole, the job survives the spooler's end (a record that cannot be written
    // leaves it to this run).
    if (DWORD e = myState->folder.WriteRecord(job->Record()))
        ServiceLog("job %u: its record was not written: error %u", static_cast<unsigned>(job->Id()),
                   static_cast<unsigned>(e));
    auto q = myState->printers.find(job->Record().printer);
    if (q != myState->printers.end()) {
        std::shared_ptr<PrintQueue> queue = q->second;
        if (job->Has(JOB_STATUS_DELETING) && !job->Has(JOB_STATUS_PRINTING))
            myState->EndJob(*queue, job, JOB_STATUS_DELETING);
        queue->changed.notify_all();
    }
    return ERROR_SUCCESS;
}

} // namespace lumo::spooler
