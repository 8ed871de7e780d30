// The indexes of the printer records follow every change: addresses that move, two
// records on one address, removals, and the order in which unused records would go.
#include "printers/PrinterList.h"

#include <gtest/gtest.h>

namespace {

using PmDll::Net::Rida::RidaAddress;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterList;

Printer Make(const char* anID, const char* anAddress, int64_t aHeard = 0) {
    return Printer(PrinterID(anID), RidaAddress(anAddress), 0, aHeard, 0, 0, 0, 0);
}

std::string IDOf(PrinterList::Entry* anEntry) {
    return anEntry ? anEntry->printer.GetID().ToString() : "none";
}

TEST(PrinterRecords, AddressesFollowTheirRecords) {
    PrinterList list;
    list.PushFront(Make("A", "198.18.1.1"));
    PrinterList::Entry& b = list.PushFront(Make("B", "198.18.1.2"));
    list.SetAddress(b, RidaAddress("198.18.1.1"));
    // Two records on one address: the one nearer the front.
    EXPECT_EQ(IDOf(list.FindAddress(RidaAddress("198.18.1.1"))), "B");
    EXPECT_EQ(IDOf(list.FindAddress(RidaAddress("198.18.1.2"))), "none");
    list.Remove(*list.Find(PrinterID("b")));
    EXPECT_EQ(IDOf(list.FindAddress(RidaAddress("198.18.1.1"))), "A");
    list.Remove(*list.Find(PrinterID("A")));
    EXPECT_EQ(IDOf(list.FindAddress(RidaAddress("198.18.1.1"))), "none");
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(list.UnusedCount(), 0u);
}

TEST(PrinterRecords, UnusedRecordsGoInTheOrderTheyWereLastHeard) {
    PrinterList list;
    list.SetUsed({PrinterID("U")});
    PrinterList::Entry& a = list.PushFront(Make("A", "a", 100));
    list.PushFront(Make("B", "b", 100));
    list.PushFront(Make("U", "u", 0));
    list.PushFront(Make("C", "c", 50));
    EXPECT_EQ(list.UnusedCount(), 3u);
    EXPECT_EQ(IDOf(list.OldestUnused(nullptr)), "C");
    list.SetHeard(*list.Find(PrinterID("C")), 200);
    EXPECT_EQ(IDOf(list.OldestUnused(nullptr)), "A"); // A and B at 100: A came first
    EXPECT_EQ(IDOf(list.OldestUnused(&a)), "B");
    list.SetHeard(a, 0); // a failed transport
    EXPECT_EQ(IDOf(list.OldestUnused(nullptr)), "A");
    // A port now uses A, none uses U.
    list.SetUsed({PrinterID("a")});
    EXPECT_EQ(list.UnusedCount(), 3u);
    EXPECT_EQ(IDOf(list.OldestUnused(nullptr)), "U");
    // A record changed behind the list's back keeps the indexes whole.
    list.Find(PrinterID("B"))->printer.SetLastHeard(1);
    list.Remove(*list.Find(PrinterID("B")));
    EXPECT_EQ(list.UnusedCount(), 2u);
    EXPECT_EQ(IDOf(list.OldestUnused(nullptr)), "U");
}

} // namespace
