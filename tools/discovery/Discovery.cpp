#include "Discovery.h"

#include "foundation/Reg.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "net/rida/RidaNet.h"
#include "printers/PrinterMgr.h"
#include "winhost/clock.h"
#include "winhost/hosted.h"
#include "winhost/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <list>
#include <map>
#include <mutex>
#include <unistd.h>

namespace lumo::discovery {
namespace {

// The scratch table takes in every printer that answers: the monitor's own bound on
// unknown printers is for a long-running table, not for one look at the network.
constexpr unsigned kScratchMaxPrinters = 65536;

uint32_t Numeric(const std::string& anAddress) {
    in_addr a{};
    return inet_pton(AF_INET, anAddress.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0xFFFFFFFFu;
}

} // namespace

bool MayBroadcast(const std::string& aCommand, std::string* aRefusal) {
    std::string reason;
    if (!winhost::hosted::InComputersNetworkNamespace(&reason) ||
        winhost::hosted::Config().network == "open")
        return true;
    *aRefusal = aCommand +
                " broadcasts to the network, which the machine's isolated network "
                "policy forbids here; run it in a private network: ./lumo net -- ./lumo " +
                aCommand;
    return false;
}

struct Discovery::State {
    bool socketsStarted = false;
    std::string scratchRoot;
    std::unique_ptr<PmDll::Net::Rida::RidaDispatcherMgr> dispatchers;
    // The names of the last alive message of each sender (the printer table keeps none),
    // for as many senders as the table takes.
    std::mutex namesLock;
    std::map<std::string, std::vector<std::string>> names;

    void Heard(const std::string& anAddress, const std::vector<std::string>& theNames) {
        std::lock_guard guard(namesLock);
        if (names.size() < kScratchMaxPrinters || names.count(anAddress))
            names[anAddress] = theNames;
    }
    std::string NameOf(const std::string& anAddress) {
        std::lock_guard guard(namesLock);
        std::string joined;
        auto found = names.find(anAddress);
        if (found != names.end())
            for (const std::string& n : found->second)
                joined += (joined.empty() ? "" : ",") + n;
        return joined;
    }
};

Discovery::Discovery() : myState(std::make_unique<State>()) {}

Discovery::~Discovery() {
    if (myState->dispatchers)
        myState->dispatchers->Stop();
    myState->dispatchers.reset();
    if (!myState->scratchRoot.empty())
        Zorvik::System::Reg(myState->scratchRoot).DeleteKey();
    if (myState->socketsStarted)
        winhost::WSACleanup();
}

bool Discovery::Start(std::string* anError) {
    winhost::WSADATA data;
    if (winhost::WSAStartup(0x0101, &data) != 0) {
        *anError = "the socket library did not start";
        return false;
    }
    myState->socketsStarted = true;
    myState->scratchRoot =
        "HKEY_CURRENT_USER\\Software\\VELK\\LUMO Discover\\" + std::to_string(getpid());
    PmDll::Pm::PrinterMgr& table = PmDll::Pm::PrinterMgr::Instance();
    table.Init(myState->scratchRoot + "\\Printers", {});
    table.SetMaxUnusedPrinters(kScratchMaxPrinters);
    myState->dispatchers = std::make_unique<PmDll::Net::Rida::RidaDispatcherMgr>(nullptr, table);
    State* state = myState.get();
    myState->dispatchers->SetNameListener([state](const PmDll::Net::Rida::RidaAddress& aSender,
                                                  const std::vector<std::string>& theNames) {
        state->Heard(aSender.GetAddress(), theNames);
    });
    myState->dispatchers->Start();
    if (!myState->dispatchers->IsRunning()) {
        *anError = "the datagram dispatchers did not start (see ./lumo dbgview)";
        return false;
    }
    return true;
}

std::vector<FoundPrinter> Discovery::Run(double aSeconds,
                                         const std::function<void(double, size_t)>& aProgress) {
    PmDll::Pm::PrinterMgr& table = PmDll::Pm::PrinterMgr::Instance();
    ULONGLONG start = winhost::GetTickCount64();
    auto elapsed = [&] { return static_cast<double>(winhost::GetTickCount64() - start) / 1000; };
    auto answered = [&] {
        std::list<PmDll::Pm::Printer> available;
        table.GetAvailablePrinters(available);
        return available;
    };
    // A broadcast a second, in case a datagram is lost on the way. Sent whatever other
    // hosts ping meanwhile: the table's own search holds its broadcast back when it has
    // seen one, but the answers to another host's ping go to that host.
    for (int second = 1; elapsed() < aSeconds; ++second) {
        PmDll::Net::Rida::RidaNet().Ping();
        double until = std::min<double>(second, aSeconds);
        if (until > elapsed())
            winhost::Sleep(static_cast<DWORD>((until - elapsed()) * 1000));
        if (aProgress)
            aProgress(until, answered().size());
    }
    std::vector<FoundPrinter> found;
    for (const PmDll::Pm::Printer& p : answered()) {
        FoundPrinter f;
        f.identity = p.GetID().ToString();
        f.address = p.GetAddress().GetAddress();
        f.name = myState->NameOf(f.address);
        f.lumoMajor = p.GetLumoMajor();
        f.lumoMinor = p.GetLumoMinor();
        f.ridaMajor = p.GetRidaMajor();
        f.ridaMinor = p.GetRidaMinor();
        f.rawPort = p.GetRawPort();
        f.ridaV1 = p.UsesRidaV1();
        found.push_back(f);
    }
    std::sort(found.begin(), found.end(), [](const FoundPrinter& a, const FoundPrinter& b) {
        uint32_t x = Numeric(a.address), y = Numeric(b.address);
        return x != y ? x < y : a.address < b.address;
    });
    return found;
}

std::optional<std::string> Discovery::DeviceText(const std::string& anAddress) {
    PmDll::Net::Rida::RidaNet net;
    if (!myState->dispatchers)
        return std::nullopt;
    uint64_t mark = myState->dispatchers->DeviceResponseMark();
    if (!net.DeviceReq(PmDll::Net::Rida::RidaAddress(anAddress)))
        return std::nullopt;
    BYTE buffer[2048] = {};
    DWORD length = myState->dispatchers->GetDeviceResponse(buffer, sizeof buffer, mark);
    if (length == 0 || length >= sizeof buffer)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

} // namespace lumo::discovery
