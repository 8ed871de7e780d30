// The spooler process's end of a client connection: each request read within its bounds,
// carried out by the service for the connection's client, answered.

#include "host/spooler/PeerIdentity.h"
#include "host/spooler/SpoolerWire.h"
#include "host/spooler/WireSocket.h"
#include "winhost/errors.h"
#include "winhost/spoolerservice.h"

#include <set>

namespace winhost::hosted {
namespace {

using host::WireReader;
using host::WireSocket;
using host::WireWriter;
using namespace host::spoolerwire;

// The client the calling thread serves; none on every other thread.
thread_local const SpoolerCaller* theServedCaller = nullptr;

class ServedCaller {
public:
    explicit ServedCaller(const SpoolerCaller& caller) { theServedCaller = &caller; }
    ~ServedCaller() { theServedCaller = nullptr; }
    ServedCaller(const ServedCaller&) = delete;
    ServedCaller& operator=(const ServedCaller&) = delete;
};

class Connection {
public:
    Connection(SpoolerService& service, const SpoolerClientLimits& limits)
        : myService(service), myLimits(limits) {}
    ~Connection() {
        for (SpoolerHandle handle : myHandles)
            myService.ClosePrinter(handle);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool HasHandles() const { return !myHandles.empty(); }

    // The answer to one request; false for a request that does not parse (the
    // connection then ends: its client does not speak this protocol).
    bool Answer(const std::string& request, WireWriter& answer) {
        WireReader r(request);
        Call call = static_cast<Call>(r.U32());
        WireWriter out;
        DWORD result = Dispatch(call, r, out);
        if (!r.Done() || myUnknownCall)
            return false;
        answer.U32(result);
        if (result == ERROR_SUCCESS) {
            const std::string& body = out.Body();
            answer.Bytes(reinterpret_cast<const BYTE*>(body.data()), body.size());
        }
        return true;
    }

private:
    // A handle of this connection, or none.
    bool Mine(SpoolerHandle handle) const { return myHandles.count(handle) != 0; }

    DWORD Opened(DWORD result, SpoolerHandle handle, WireWriter& out) {
        if (result != ERROR_SUCCESS)
            return result;
        myHandles.insert(handle);
        out.U64(handle);
        return ERROR_SUCCESS;
    }

    // Reads the handle argument; ERROR_INVALID_HANDLE for one this client was not given.
    DWORD Handle(WireReader& r, SpoolerHandle* handle) const {
        *handle = r.U64();
        return Mine(*handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    }

    DWORD Dispatch(Call call, WireReader& r, WireWriter& out) {
        SpoolerHandle handle = 0;
        switch (call) {
        case Call::EnumMonitors: {
            std::vector<SpoolerMonitor> monitors;
            DWORD e = myService.EnumMonitors(&monitors);
            PutList(out, monitors);
            return e;
        }
        case Call::EnumPorts: {
            std::vector<std::string> ports;
            DWORD e = myService.EnumPorts(&ports);
            out.U32(static_cast<uint32_t>(ports.size()));
            for (const std::string& port : ports)
                out.Text(port);
            return e;
        }
        case Call::EnumPrinters: {
            DWORD flags = r.U32();
            std::vector<SpoolerPrinter> printers;
            DWORD e = r.Ok() ? myService.EnumPrinters(flags, &printers) : ERROR_INVALID_PARAMETER;
            PutList(out, printers);
            return e;
        }
        case Call::OpenPrinter: {
            std::string name = r.Text(kMaxText);
            DWORD access = r.U32();
            if (!r.Ok())
                return ERROR_INVALID_PARAMETER;
            if (myHandles.size() >= myLimits.handles)
                return ERROR_NO_SYSTEM_RESOURCES;
            DWORD e = myService.OpenPrinter(name, access, &handle);
            return Opened(e, handle, out);
        }
        case Call::AddPrinter: {
            SpoolerPrinter printer = GetPrinter(r);
            if (!r.Ok())
                return ERROR_INVALID_PARAMETER;
            if (myHandles.size() >= myLimits.handles)
                return ERROR_NO_SYSTEM_RESOURCES;
            DWORD e = myService.AddPrinter(printer, &handle);
            return Opened(e, handle, out);
        }
        case Call::ClosePrinter: {
            if (DWORD e = Handle(r, &handle))
                return e;
            myHandles.erase(handle);
            return myService.ClosePrinter(handle);
        }
        case Call::GetPrinter: {
            if (DWORD e = Handle(r, &handle))
                return e;
            SpoolerPrinter printer;
            DWORD e = myService.GetPrinter(handle, &printer);
            Put(out, printer);
            return e;
        }
        case Call::SetPrinter: {
            DWORD e = Handle(r, &handle);
            DWORD command = r.U32(), status = r.U32();
            return e ? e : myService.SetPrinter(handle, command, status);
        }
        case Call::DeletePrinter:
            if (DWORD e = Handle(r, &handle))
                return e;
            return myService.DeletePrinter(handle);
        case Call::GetJob: {
            DWORD e = Handle(r, &handle);
            DWORD id = r.U32();
            if (e)
                return e;
            SpoolerJob job;
            e = myService.GetJob(handle, id, &job);
            Put(out, job);
            return e;
        }
        case Call::SetJob: {
            DWORD e = Handle(r, &handle);
            DWORD id = r.U32(), command = r.U32();
            bool withRecord = r.U32() != 0;
            SpoolerJob job = withRecord ? GetJob(r) : SpoolerJob{};
            if (e)
                return e;
            return myService.SetJob(handle, id, withRecord ? &job : nullptr, command);
        }
        case Call::EnumJobs: {
            DWORD e = Handle(r, &handle);
            DWORD first = r.U32(), count = r.U32();
            if (e)
                return e;
            std::vector<SpoolerJob> jobs;
            e = myService.EnumJobs(handle, first, count, &jobs);
            PutList(out, jobs);
            return e;
        }
        case Call::AddMonitor: {
            SpoolerMonitor monitor = GetMonitor(r);
            return r.Ok() ? myService.AddMonitor(monitor) : ERROR_INVALID_PARAMETER;
        }
        case Call::DeleteMonitor: {
            std::string environment = r.Text(kMaxText), name = r.Text(kMaxText);
            return r.Ok() ? myService.DeleteMonitor(environment, name) : ERROR_INVALID_PARAMETER;
        }
        case Call::XcvData: {
            DWORD e = Handle(r, &handle);
            std::u16string function = r.Wide(kMaxText);
            std::vector<BYTE> input = r.Bytes(kMaxData);
            // The client's buffer may be larger than anything the answer can carry.
            DWORD outputSize = std::min<DWORD>(r.U32(), kMaxData);
            if (e || !r.Ok())
                return e ? e : ERROR_INVALID_PARAMETER;
            std::vector<BYTE> output;
            DWORD needed = 0, status = 0;
            e = myService.XcvData(handle, function, input, outputSize, &output, &needed, &status);
            output.resize(std::min<size_t>(output.size(), outputSize));
            out.Bytes(output.data(), output.size());
            out.U32(needed);
            out.U32(status);
            return e;
        }
        case Call::StartDocPrinter: {
            DWORD e = Handle(r, &handle);
            SpoolerDocument document = GetDocument(r);
            if (e || !r.Ok())
                return e ? e : ERROR_INVALID_PARAMETER;
            DWORD id = 0;
            e = myService.StartDocPrinter(handle, document, &id);
            out.U32(id);
            return e;
        }
        case Call::WritePrinter: {
            DWORD e = Handle(r, &handle);
            std::string_view data = r.View(kMaxData); // written from the message itself
            if (e || !r.Ok())
                return e ? e : ERROR_INVALID_PARAMETER;
            DWORD written = 0;
            e = myService.WritePrinter(handle, reinterpret_cast<const BYTE*>(data.data()),
                                       static_cast<DWORD>(data.size()), &written);
            out.U32(written);
            return e;
        }
        case Call::EndDocPrinter:
            if (DWORD e = Handle(r, &handle))
                return e;
            return myService.EndDocPrinter(handle);
        }
        myUnknownCall = true;
        return ERROR_INVALID_FUNCTION;
    }

    SpoolerService& myService;
    const SpoolerClientLimits& myLimits;
    std::set<SpoolerHandle> myHandles;
    bool myUnknownCall = false;
};

} // namespace

SpoolerCaller CurrentSpoolerCaller() {
    if (theServedCaller)
        return *theServedCaller;
    return host::OwnCaller();
}

void ServeSpoolerClient(int socket, SpoolerService& service, const SpoolerClientLimits& limits) {
    SpoolerCaller caller;
    if (!host::PeerCaller(socket, &caller))
        return;
    ServedCaller served(caller);
    WireSocket wire(socket);
    Connection connection(service, limits);
    // One buffer for the connection's requests: a job's data comes in many of them.
    std::string request;
    for (;;) {
        // A client that holds a handle may wait as long as it likes between calls (a
        // printer kept open); one without has no business keeping a connection.
        DWORD idle = connection.HasHandles() ? INFINITE : limits.idleMilliseconds;
        if (wire.Receive(&request, kMaxMessage, idle, limits.frameMilliseconds) !=
            WireSocket::Received::Message)
            return;
        WireWriter answer;
        if (!connection.Answer(request, answer))
            return;
        if (!wire.Send(answer.Body(), limits.replyMilliseconds))
            return;
    }
}

} // namespace winhost::hosted
