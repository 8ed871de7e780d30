// A port's documents: the printer table's answer first, then the transport that the
// printer's kind needs (kept while the kind stays, replaced when it changes), the failure
// report to the printer table, and a build that has no transport for the printer.
#include "ports/Port.h"
#include "printers/PrinterMgr.h"
#include "support/LogCapture.h"
#include "support/ScriptedNetPort.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <gtest/gtest.h>

namespace {

using lumo::test::LogCapture;
using lumo::test::NetPortScript;
using lumo::test::ScriptedNetPortFactory;
using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::NetPortKind;
using PmDll::Pm::Port;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;

const std::string kPrinters = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoTest\\Monitor\\Printers";

class PortDocuments : public testing::Test {
protected:
    void SetUp() override { myPrinters.Init(kPrinters, {PrinterID("10.0.0.5")}); }

    // An alive message of the printer: heard now, printed raw on that port (0: Lumo).
    void Heard(WORD aRawPort) {
        myPrinters.UpdatePrinter(PrinterID("10.0.0.5"), RidaAddress("10.0.0.5"), aRawPort, 2, 1, 3,
                                 0);
    }

    LogCapture myLog{3};
    ScriptedNetPortFactory factory; // outlives the port and its transport
    PrinterMgr myPrinters;
    Port myPort{"P1", PrinterID("10.0.0.5"), myPrinters};
};

TEST_F(PortDocuments, APrinterTheTableDoesNotKnowIsNotAvailableAndNoTransportIsMade) {
    Port other("P2", PrinterID("10.9.9.9"), myPrinters);
    EXPECT_FALSE(other.StartDoc("Printer", 1, 1, nullptr));
    EXPECT_EQ(GetLastError(), Port::kPrinterNotAvailable);
    EXPECT_TRUE(myLog.Contains("Printer 10.9.9.9 is not available"));
    EXPECT_TRUE(factory.Calls().empty());
}

TEST_F(PortDocuments, TheTransportFollowsThePrintersKindAndKeepsItsStateOtherwise) {
    Heard(0);
    BYTE docInfo[8] = {};
    ASSERT_TRUE(myPort.StartDoc("Office", 7, 1, docInfo));
    EXPECT_EQ(myPort.GetNetPortKind(), NetPortKind::Lumo);
    ASSERT_TRUE(myPort.EndDoc());
    ASSERT_TRUE(myPort.StartDoc("Office", 8, 2, docInfo));
    myPort.Close(); // closes the connection; the transport stays
    Heard(9100);
    ASSERT_TRUE(myPort.StartDoc("Office", 9, 1, docInfo));
    EXPECT_EQ(myPort.GetNetPortKind(), NetPortKind::Raw);
    EXPECT_EQ(factory.Calls(), (std::vector<std::string>{
                                   "Make 1 10.0.0.5", "StartDoc 10.0.0.5 'Office' 7 1", "EndDoc",
                                   "StartDoc 10.0.0.5 'Office' 8 2", "Close", "Destroy",
                                   "Make 2 10.0.0.5", "StartDoc 10.0.0.5 'Office' 9 1"}));
}

TEST_F(PortDocuments, ATransportThatCannotStartMakesThePrinterUnavailableAndKeepsItsError) {
    NetPortScript script;
    script.startDoc = false;
    script.startDocError = ERROR_BAD_NETPATH;
    factory.SetScript(script);
    Heard(0);
    EXPECT_FALSE(myPort.StartDoc("Office", 7, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    Printer printer;
    ASSERT_NE(myPrinters.FindWithID(PrinterID("10.0.0.5")), nullptr);
    EXPECT_EQ(myPrinters.FindWithID(PrinterID("10.0.0.5"))->GetLastHeard(), 0);
}

TEST_F(PortDocuments, WithoutATransportForThePrinterADocumentFailsCleanly) {
    // A factory that has no transport for the printer's kind.
    NetPortScript script;
    script.make = false;
    factory.SetScript(script);
    Heard(0);
    EXPECT_FALSE(myPort.StartDoc("Office", 7, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(factory.Count("Make 1 10.0.0.5"), 1u);
    EXPECT_EQ(myPort.GetNetPortKind(), NetPortKind::None);
    // The printer is not to blame: it stays available.
    EXPECT_NE(myPrinters.FindWithID(PrinterID("10.0.0.5"))->GetLastHeard(), 0);
    DWORD written = 0;
    EXPECT_FALSE(myPort.Write(reinterpret_cast<const BYTE*>("x"), 1, written));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PortDocuments, ControlRequestsCarryThePortsMark) {
    Heard(0);
    ASSERT_TRUE(myPort.StartDoc("Office", 7, 1, nullptr));
    bool fromDispatcher = false;
    EXPECT_TRUE(myPort.GetPrinterDataFrom(1035, fromDispatcher));
    myPort.MarkTcpmon();
    EXPECT_TRUE(myPort.GetPrinterDataFrom(1036, fromDispatcher));
    EXPECT_EQ(factory.Count("GetPrinterDataFrom 1035 tcpmon=0"), 1u);
    EXPECT_EQ(factory.Count("GetPrinterDataFrom 1036 tcpmon=1"), 1u);
    myPort.SetPrinterID(PrinterID("10.0.0.6"));
    EXPECT_TRUE(myLog.Contains("Set new printer ID 10.0.0.6"));
}

} // namespace
