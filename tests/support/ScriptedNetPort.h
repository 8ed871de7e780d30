// Transports with scripted answers for the tests of the port table and the port monitor:
// while the factory lives, every port of this process gets its transports from it. The
// test says what each operation answers, may hold writes inside the transport until it
// lets them go, and reads back every call in order.
#pragma once

#include "net/NetPort.h"
#include "ports/NetPortFactory.h"
#include "winhost/types.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::test {

struct NetPortScript {
    bool make = true; // whether the factory makes a transport at all
    bool startDoc = true;
    DWORD startDocError = 0; // the last error a failing StartDoc leaves
    bool write = true;
    bool read = true;
    std::vector<BYTE> readData;
    bool endDoc = true;
    bool getPrinterData = true;
    bool fromDispatcher = false; // the answer is to come from the dispatcher
    bool throwOnWrite = false;   // a failure that escapes the transport
    // What the printer does when a control request reaches it (its answer, say).
    std::function<void()> onRequest;
};

class ScriptedNetPortFactory : public PmDll::Pm::NetPortFactory {
public:
    ScriptedNetPortFactory();
    ~ScriptedNetPortFactory() override;
    ScriptedNetPortFactory(const ScriptedNetPortFactory&) = delete;
    ScriptedNetPortFactory& operator=(const ScriptedNetPortFactory&) = delete;

    std::unique_ptr<PmDll::Net::NetPort> MakeNetPort(PmDll::Pm::NetPortKind aKind,
                                                     const PmDll::Pm::Printer& aPrinter) override;

    // The answers from now on.
    void SetScript(const NetPortScript& aScript);
    NetPortScript Script();
    // "Make 1 10.0.0.5", "StartDoc 10.0.0.5 'P1' 7 1", "Write 5", "Read 16", "EndDoc",
    // "GetPrinterDataFrom 1035 tcpmon=0", "Close", "Destroy", in the order they came.
    std::vector<std::string> Calls();
    size_t Count(const std::string& aPrefix);

    // Writes wait inside the transport until ReleaseWrites; WaitForWriters tells when that
    // many are waiting there.
    void HoldWrites();
    void ReleaseWrites();
    bool WaitForWriters(size_t aCount);

    // What the factory and its transports share; a transport may outlive the factory.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        NetPortScript script;
        std::vector<std::string> calls;
        bool held = false;
        size_t waiting = 0;

        void Record(const std::string& aCall);
        NetPortScript Script();
        void WaitWhileHeld();
    };

private:
    std::shared_ptr<State> myState = std::make_shared<State>();
};

} // namespace lumo::test
