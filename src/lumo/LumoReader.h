// The thread that reads a printer's print session while a job prints: answers to the
// requests written into the session and what the printer sends by itself go to the
// printer's parser, a print ping of the print server is answered. It ends when its owner
// tells it to (and cancels the connection, which ends a read in progress), or by itself
// when a read fails, the print server closes the session or the language monitor has been
// silent too long; in those cases it first has the printer tear the session down.
#pragma once

#include "foundation/Thread.h"

#include <atomic>

namespace PmDll::Net::Rida {
class RidaNet;
class RidaPacket;
} // namespace PmDll::Net::Rida

namespace PmDll::Net::Lumo {

class LumoPrinter;

class LumoReader : public Zorvik::Threads::Thread {
public:
    // Both stay the owner's, which waits for the thread to end before it lets them go.
    LumoReader(LumoPrinter& aPrinter, Rida::RidaNet& aConnection);
    ~LumoReader() override = default;

    // 0 when reading ended normally or was stopped, 1 when a read failed.
    int Run(int aParameter) override;
    // From any thread; the next look at the flag ends the loop.
    void StopReading() { myStop = true; }

private:
    int ReadV1();
    int ReadV2();
    // The loop of both: V1 sessions are read in chunks, V2 sessions by message.
    int ReadLoop(bool isV1, const char* aBlockName);
    // After a read: whether the loop goes on (false with aResult set).
    bool MayGoOn(bool isRead, bool isClosed, int& aResult);
    void Deliver(const Rida::RidaPacket& aPacket, unsigned aPacketIndex);

    std::atomic<bool> myStop{false};
    LumoPrinter& myPrinter;
    Rida::RidaNet& myConnection;
};

} // namespace PmDll::Net::Lumo
