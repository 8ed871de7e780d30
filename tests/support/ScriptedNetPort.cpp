#include "support/ScriptedNetPort.h"

#include "printers/Printer.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace lumo::test {
namespace {

using PmDll::Pm::NetPortKind;
using PmDll::Pm::Printer;
using State = ScriptedNetPortFactory::State;

class ScriptedNetPort : public PmDll::Net::NetPort {
public:
    explicit ScriptedNetPort(std::shared_ptr<State> aState) : myState(std::move(aState)) {}
    ~ScriptedNetPort() override { myState->Record("Destroy"); }

    void Close() override {
        myState->Record("Close");
        SetLastError(ERROR_SUCCESS);
    }
    bool StartDoc(const Printer& aPrinter, const std::string& aPrinterName, DWORD aJobId,
                  DWORD aLevel, const BYTE*) override {
        myState->Record("StartDoc " + aPrinter.GetID().ToString() + " '" + aPrinterName + "' " +
                        std::to_string(aJobId) + " " + std::to_string(aLevel));
        NetPortScript script = myState->Script();
        SetLastError(script.startDoc ? ERROR_SUCCESS : script.startDocError);
        return script.startDoc;
    }
    bool Write(const BYTE*, DWORD aCount, DWORD& aWritten) override {
        myState->Record("Write " + std::to_string(aCount));
        myState->WaitWhileHeld();
        NetPortScript script = myState->Script();
        if (script.throwOnWrite)
            throw std::runtime_error("scripted failure");
        aWritten = script.write ? aCount : 0;
        SetLastError(script.write ? ERROR_SUCCESS : ERROR_WRITE_FAULT);
        return script.write;
    }
    bool Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) override {
        myState->Record("Read " + std::to_string(aSize));
        NetPortScript script = myState->Script();
        aRead = std::min<DWORD>(aSize, static_cast<DWORD>(script.readData.size()));
        std::copy_n(script.readData.begin(), aRead, aBuffer);
        SetLastError(ERROR_SUCCESS);
        return script.read;
    }
    bool EndDoc() override {
        myState->Record("EndDoc");
        SetLastError(ERROR_SUCCESS);
        return myState->Script().endDoc;
    }
    bool GetPrinterDataFrom(DWORD aControlCode, bool anIsTcpmon, bool& aFromDispatcher) override {
        myState->Record("GetPrinterDataFrom " + std::to_string(aControlCode) +
                        " tcpmon=" + (anIsTcpmon ? "1" : "0"));
        NetPortScript script = myState->Script();
        aFromDispatcher = script.fromDispatcher;
        if (script.getPrinterData && script.onRequest)
            script.onRequest();
        SetLastError(ERROR_SUCCESS);
        return script.getPrinterData;
    }

private:
    std::shared_ptr<State> myState;
};

} // namespace

void State::Record(const std::string& aCall) {
    std::lock_guard guard(lock);
    calls.push_back(aCall);
    changed.notify_all();
}

NetPortScript State::Script() {
    std::lock_guard guard(lock);
    return script;
}

void State::WaitWhileHeld() {
    std::unique_lock held_(lock);
    ++waiting;
    changed.notify_all();
    changed.wait(held_, [&] { return !held; });
    --waiting;
}

ScriptedNetPortFactory::ScriptedNetPortFactory() {
    PmDll::Pm::NetPortFactory::Set(this);
}

ScriptedNetPortFactory::~ScriptedNetPortFactory() {
    PmDll::Pm::NetPortFactory::Set(nullptr);
}

std::unique_ptr<PmDll::Net::NetPort> ScriptedNetPortFactory::MakeNetPort(NetPortKind aKind,
                                                                         const Printer& aPrinter) {
    myState->Record("Make " + std::to_string(static_cast<int>(aKind)) + " " +
                    aPrinter.GetID().ToString());
    if (!myState->Script().make) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return std::make_unique<ScriptedNetPort>(myState);
}

void ScriptedNetPortFactory::SetScript(const NetPortScript& aScript) {
    std::lock_guard guard(myState->lock);
    myState->script = aScript;
}

NetPortScript ScriptedNetPortFactory::Script() {
    return myState->Script();
}

std::vector<std::string> ScriptedNetPortFactory::Calls() {
    std::lock_guard guard(myState->lock);
    return myState->calls;
}

size_t ScriptedNetPortFactory::Count(const std::string& aPrefix) {
    std::lock_guard guard(myState->lock);
    size_t n = 0;
    for (const std::string& call : myState->calls)
        if (call.compare(0, aPrefix.size(), aPrefix) == 0)
            ++n;
    return n;
}

void ScriptedNetPortFactory::HoldWrites() {
    std::lock_guard guard(myState->lock);
    myState->held = true;
}

void ScriptedNetPortFactory::ReleaseWrites() {
    std::lock_guard guard(myState->lock);
    myState->held = false;
    myState->changed.notify_all();
}

bool ScriptedNetPortFactory::WaitForWriters(size_t aCount) {
    std::unique_lock held(myState->lock);
    return myState->changed.wait_for(held, std::chrono::seconds(20),
                                     [&] { return myState->waiting >= aCount; });
}

} // namespace lumo::test
