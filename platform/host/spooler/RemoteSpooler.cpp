#include "host/spooler/RemoteSpooler.h"

#include "host/spooler/PeerIdentity.h"
#include "host/spooler/SpoolerWire.h"
#include "host/spooler/WireSocket.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace winhost::host {
namespace {

using hosted::SpoolerDocument;
using hosted::SpoolerHandle;
using hosted::SpoolerJob;
using hosted::SpoolerMonitor;
using hosted::SpoolerPrinter;
using namespace spoolerwire;

WireWriter Request(Call call) {
    WireWriter w;
    w.U32(static_cast<uint32_t>(call));
    return w;
}

// Whom a spooler's socket may belong to: root, or the owner of the machine's run folder
// (a machine of one's own). Anyone else could only have made it to listen in.
bool TrustedServer(int socket) {
    uint32_t uid = 0;
    if (!PeerUid(socket, &uid))
        return false;
    if (uid == 0)
        return true;
    struct stat run {};
    return stat(hosted::RunFolder().c_str(), &run) == 0 && run.st_uid == uid;
}

// A connection to the spooler process, or -1 (no spooler listens, or not one to trust).
int Connect() {
    std::string path = hosted::SpoolerSocketPath();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !TrustedServer(s)) {
        close(s);
        return -1;
    }
    return s;
}

// The answer to the oldest request on the connection not answered yet: the call's result,
// and the answer's body on success.
DWORD ReceiveAnswer(int socket, std::string* answer) {
    WireSocket wire(socket);
    std::string reply;
    // The call may take as long as the service takes (a monitor's Xcv call may search a
    // network): the client waits, as for any call of the platform.
    if (wire.Receive(&reply, kMaxMessage, INFINITE, INFINITE) != WireSocket::Received::Message)
        return RPC_S_CALL_FAILED;
    WireReader r(reply);
    DWORD result = r.U32();
    if (result == ERROR_SUCCESS) {
        std::string_view body = r.View(kMaxMessage);
        answer->assign(body.begin(), body.end());
    }
    if (!r.Done())
        return RPC_S_CALL_FAILED;
    return result;
}

// One request and its answer on a connection.
DWORD Exchange(int socket, const WireWriter& request, std::string* answer) {
    if (!WireSocket(socket).Send(request.Body(), INFINITE))
        return RPC_S_CALL_FAILED;
    return ReceiveAnswer(socket, answer);
}

// The connection of a handle carries a job's data in bulk: room for several messages in
// flight, so that neither end waits for the other at every few kilobytes.
void WidenBuffers(int socket) {
    int size = 4 * 1024 * 1024;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// The body of an answer, read to its end; RPC_S_CALL_FAILED when it does not parse.
template <class Read> DWORD Parse(DWORD result, const std::string& answer, Read read) {
    if (result != ERROR_SUCCESS)
        return result;
    WireReader r(answer);
    read(r);
    return r.Done() ? ERROR_SUCCESS : RPC_S_CALL_FAILED;
}

} // namespace

RemoteSpooler::Link::~Link() {
    if (socket >= 0 && owner == getpid())
        close(socket);
}

RemoteSpooler::~RemoteSpooler() = default;

void RemoteSpooler::DropAll() {
    std::map<SpoolerHandle, std::shared_ptr<Link>> links;
    {
        std::lock_guard guard(myLock);
        links.swap(myLinks);
    }
}

std::shared_ptr<RemoteSpooler::Link> RemoteSpooler::Find(SpoolerHandle handle) {
    std::lock_guard guard(myLock);
    auto it = myLinks.find(handle);
    if (it == myLinks.end() || it->second->owner != getpid())
        return nullptr;
    return it->second;
}

DWORD RemoteSpooler::CallOnce(const WireWriter& request, std::string* answer) {
    int s = Connect();
    if (s < 0)
        return RPC_S_SERVER_UNAVAILABLE;
    DWORD result = Exchange(s, request, answer);
    close(s);
    return result;
}

DWORD RemoteSpooler::CallOpening(const WireWriter& request, SpoolerHandle* handle) {
    auto link = std::make_shared<Link>();
    link->socket = Connect();
    if (link->socket < 0)
        return RPC_S_SERVER_UNAVAILABLE;
    WidenBuffers(link->socket);
    link->owner = getpid();
    std::string answer;
    DWORD e = Parse(Exchange(link->socket, request, &answer), answer,
                    [&](WireReader& r) { link->remote = r.U64(); });
    if (e != ERROR_SUCCESS)
        return e;
    std::lock_guard guard(myLock);
    *handle = myNext++;
    myLinks[*handle] = link;
    return ERROR_SUCCESS;
}

template <class Arguments>
DWORD RemoteSpooler::CallOnHandle(SpoolerHandle handle, Call call, Arguments arguments,
                                  std::string* answer) {
    std::shared_ptr<Link> link = Find(handle);
    if (!link)
        return ERROR_INVALID_HANDLE;
    std::lock_guard guard(link->callLock);
    WireWriter request = Request(call);
    request.U64(link->remote);
    arguments(request);
    return Exchange(link->socket, request, answer);
}

DWORD RemoteSpooler::EnumMonitors(std::vector<SpoolerMonitor>* monitors) {
    std::string answer;
    return Parse(CallOnce(Request(Call::EnumMonitors), &answer), answer,
                 [&](WireReader& r) { *monitors = GetList<SpoolerMonitor>(r, GetMonitor); });
}

DWORD RemoteSpooler::EnumPorts(std::vector<std::string>* ports) {
    std::string answer;
    return Parse(CallOnce(Request(Call::EnumPorts), &answer), answer, [&](WireReader& r) {
        *ports = GetList<std::string>(r, [](WireReader& in) { return in.Text(kMaxText); });
    });
}

DWORD RemoteSpooler::EnumPrinters(DWORD flags, std::vector<SpoolerPrinter>* printers) {
    WireWriter request = Request(Call::EnumPrinters);
    request.U32(flags);
    std::string answer;
    return Parse(CallOnce(request, &answer), answer, [&](WireReader& r) {
        *printers = GetList<SpoolerPrinter>(r, spoolerwire::GetPrinter);
    });
}

DWORD RemoteSpooler::OpenPrinter(const std::string& name, DWORD desiredAccess,
                                 SpoolerHandle* handle) {
    WireWriter request = Request(Call::OpenPrinter);
    request.Text(name);
    request.U32(desiredAccess);
    return CallOpening(request, handle);
}

DWORD RemoteSpooler::AddPrinter(const SpoolerPrinter& printer, SpoolerHandle* handle) {
    WireWriter request = Request(Call::AddPrinter);
    Put(request, printer);
    return CallOpening(request, handle);
}

DWORD RemoteSpooler::ClosePrinter(SpoolerHandle handle) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard guard(myLock);
        auto it = myLinks.find(handle);
        if (it == myLinks.end() || it->second->owner != getpid())
            return ERROR_INVALID_HANDLE;
        link = it->second;
        myLinks.erase(it);
    }
    std::lock_guard guard(link->callLock);
    WireWriter request = Request(Call::ClosePrinter);
    request.U64(link->remote);
    std::string answer;
    // The connection goes either way: the service closes what is left with it.
    return Exchange(link->socket, request, &answer);
}

DWORD RemoteSpooler::GetPrinter(SpoolerHandle handle, SpoolerPrinter* printer) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::GetPrinter, [](WireWriter&) {}, &answer);
    return Parse(e, answer, [&](WireReader& r) { *printer = spoolerwire::GetPrinter(r); });
}

DWORD RemoteSpooler::SetPrinter(SpoolerHandle handle, DWORD command, DWORD status) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::SetPrinter,
        [&](WireWriter& w) {
            w.U32(command);
            w.U32(status);
        },
        &answer);
    return Parse(e, answer, [](WireReader&) {});
}

DWORD RemoteSpooler::DeletePrinter(SpoolerHandle handle) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::DeletePrinter, [](WireWriter&) {}, &answer);
    return Parse(e, answer, [](WireReader&) {});
}

DWORD RemoteSpooler::GetJob(SpoolerHandle handle, DWORD jobId, SpoolerJob* job) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::GetJob, [&](WireWriter& w) { w.U32(jobId); }, &answer);
    return Parse(e, answer, [&](WireReader& r) { *job = spoolerwire::GetJob(r); });
}

DWORD RemoteSpooler::SetJob(SpoolerHandle handle, DWORD jobId, const SpoolerJob* info,
                            DWORD command) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::SetJob,
        [&](WireWriter& w) {
            w.U32(jobId);
            w.U32(command);
            w.U32(info ? 1 : 0);
            if (info)
                Put(w, *info);
        },
        &answer);
    return Parse(e, answer, [](WireReader&) {});
}

DWORD RemoteSpooler::EnumJobs(SpoolerHandle handle, DWORD first, DWORD count,
                              std::vector<SpoolerJob>* jobs) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::EnumJobs,
        [&](WireWriter& w) {
            w.U32(first);
            w.U32(count);
        },
        &answer);
    return Parse(e, answer,
                 [&](WireReader& r) { *jobs = GetList<SpoolerJob>(r, spoolerwire::GetJob); });
}

DWORD RemoteSpooler::AddMonitor(const SpoolerMonitor& monitor) {
    WireWriter request = Request(Call::AddMonitor);
    Put(request, monitor);
    std::string answer;
    return Parse(CallOnce(request, &answer), answer, [](WireReader&) {});
}

DWORD RemoteSpooler::DeleteMonitor(const std::string& environment, const std::string& name) {
    WireWriter request = Request(Call::DeleteMonitor);
    request.Text(environment);
    request.Text(name);
    std::string answer;
    return Parse(CallOnce(request, &answer), answer, [](WireReader&) {});
}

DWORD RemoteSpooler::XcvData(SpoolerHandle handle, const std::u16string& function,
                             const std::vector<BYTE>& input, DWORD outputSize,
                             std::vector<BYTE>* output, DWORD* needed, DWORD* status) {
    if (input.size() > kMaxData || function.size() > kMaxText)
        return ERROR_INVALID_PARAMETER;
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::XcvData,
        [&](WireWriter& w) {
            w.Wide(function);
            w.Bytes(input.data(), input.size());
            w.U32(outputSize);
        },
        &answer);
    return Parse(e, answer, [&](WireReader& r) {
        *output = r.Bytes(std::min<size_t>(outputSize, kMaxData));
        *needed = r.U32();
        *status = r.U32();
    });
}

DWORD RemoteSpooler::StartDocPrinter(SpoolerHandle handle, const SpoolerDocument& document,
                                     DWORD* jobId) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::StartDocPrinter, [&](WireWriter& w) { Put(w, document); }, &answer);
    return Parse(e, answer, [&](WireReader& r) { *jobId = r.U32(); });
}

DWORD RemoteSpooler::WritePrinter(SpoolerHandle handle, const BYTE* data, DWORD size,
                                  DWORD* written) {
    *written = 0;
    std::shared_ptr<Link> link = Find(handle);
    if (!link)
        return ERROR_INVALID_HANDLE;
    std::lock_guard guard(link->callLock);
    WireSocket wire(link->socket);
    // Large writes go in pieces that a message can carry, the next one sent while the
    // answer to the last is on its way; the answers come in order. After a failure or a
    // piece taken in part nothing more is sent (the service takes no later piece of a job
    // whose write failed either), and the answers on their way are read.
    std::vector<DWORD> inFlight;
    size_t sent = 0;
    DWORD failure = ERROR_SUCCESS;
    bool stop = false;
    auto sendPiece = [&] {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(size - sent, kMaxData));
        WireWriter head;
        head.U32(static_cast<uint32_t>(Call::WritePrinter));
        head.U64(link->remote);
        head.U32(piece); // the block's count; its bytes follow from the caller's buffer
        if (!wire.Send(head.Body(),
                       std::string_view(reinterpret_cast<const char*>(data) + sent, piece),
                       INFINITE))
            return false;
        inFlight.push_back(piece);
        sent += piece;
        return true;
    };
    if (!sendPiece())
        return RPC_S_CALL_FAILED;
    while (!inFlight.empty()) {
        if (!stop && sent < size && inFlight.size() < 2 && !sendPiece())
            return RPC_S_CALL_FAILED;
        std::string answer;
        DWORD taken = 0;
        DWORD e = Parse(ReceiveAnswer(link->socket, &answer), answer,
                        [&](WireReader& r) { taken = r.U32(); });
        DWORD piece = inFlight.front();
        inFlight.erase(inFlight.begin());
        if (e == RPC_S_CALL_FAILED)
            return e;
        if (e != ERROR_SUCCESS) {
            failure = failure ? failure : e;
            stop = true;
            continue;
        }
        if (!stop)
            *written += std::min(taken, piece);
        if (taken < piece)
            stop = true;
    }
    return *written > 0 ? ERROR_SUCCESS : failure;
}

DWORD RemoteSpooler::EndDocPrinter(SpoolerHandle handle) {
    std::string answer;
    DWORD e = CallOnHandle(
        handle, Call::EndDocPrinter, [](WireWriter&) {}, &answer);
    return Parse(e, answer, [](WireReader&) {});
}

} // namespace winhost::host
