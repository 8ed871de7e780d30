// The records of the printer table in table order (new records at the front), with what
// makes each question of the table cheap whatever its size: the records by identity (as
// identities compare, ignoring case), by address text (exactly), and the records that no
// port uses by the time they were last heard from. The table's monitor guards it.
#pragma once

#include "printers/Printer.h"
#include "printers/PrinterID.h"
#include "printers/RidaAddress.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace PmDll::Pm {

class PrinterList {
public:
    struct Entry {
        Printer printer;
        std::string key;     // the identity as identities compare
        uint64_t order = 0;  // later records have larger numbers
        bool used = false;   // a port uses the identity
        int64_t filedAt = 0; // the time heard under which an unused record is filed
    };
    using Entries = std::list<Entry>;

    PrinterList() = default;
    virtual ~PrinterList() = default;
    PrinterList(const PrinterList&) = delete;
    PrinterList& operator=(const PrinterList&) = delete;

    Entry* Find(const PrinterID& anID);
    // The first record in table order with exactly this address text.
    Entry* FindAddress(const Net::Rida::RidaAddress& anAddress);
    // A new record at the front (its identity must not be in the list).
    Entry& PushFront(const Printer& aPrinter);
    void Remove(Entry& anEntry);
    void Clear();

    // Changes that the indexes follow.
    void SetHeard(Entry& anEntry, int64_t aSeconds);
    void SetAddress(Entry& anEntry, const Net::Rida::RidaAddress& anAddress);
    void SetUsed(const std::vector<PrinterID>& theUsedIDs);
    bool IsUsed(const PrinterID& anID) const;

    size_t Size() const { return myEntries.size(); }
    size_t UnusedCount() const { return myUnused.size(); }
    // The unused record heard from longest ago (among equals the one added first), other
    // than aKeep; none when there is no other.
    Entry* OldestUnused(const Entry* aKeep);

    const Entries& All() const { return myEntries; }
    Entries& All() { return myEntries; }

    static std::string KeyOf(const PrinterID& anID);

private:
    using Age = std::pair<int64_t, uint64_t>; // time heard, order

    void File(Entries::iterator anAt);
    void Unfile(const Entry& anEntry);

    Entries myEntries;
    std::unordered_map<std::string, Entries::iterator> myByID;
    std::unordered_multimap<std::string, Entries::iterator> myByAddress;
    std::map<Age, Entries::iterator> myUnused;
    std::unordered_set<std::string> myUsedIDs;
    uint64_t myOrder = 0;
};

} // namespace PmDll::Pm
