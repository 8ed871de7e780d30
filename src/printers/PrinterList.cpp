#include "printers/PrinterList.h"

#include "winhost/text.h"

namespace PmDll::Pm {

std::string PrinterList::KeyOf(const PrinterID& anID) {
    return winhost::AnsiUpper(anID.ToString());
}

PrinterList::Entry* PrinterList::Find(const PrinterID& anID) {
    auto found = myByID.find(KeyOf(anID));
    return found == myByID.end() ? nullptr : &*found->second;
}

PrinterList::Entry* PrinterList::FindAddress(const Net::Rida::RidaAddress& anAddress) {
    // One address has one record, except where a port was given the address of another
    // printer: then the one nearest the front.
    Entry* first = nullptr;
    auto [from, to] = myByAddress.equal_range(anAddress.GetAddress());
    for (auto at = from; at != to; ++at)
        if (!first || at->second->order > first->order)
            first = &*at->second;
    return first;
}

PrinterList::Entry& PrinterList::PushFront(const Printer& aPrinter) {
    Entry entry;
    entry.printer = aPrinter;
    entry.key = KeyOf(aPrinter.GetID());
    entry.order = ++myOrder;
    entry.used = myUsedIDs.count(entry.key) != 0;
    myEntries.push_front(std::move(entry));
    auto at = myEntries.begin();
    myByID[at->key] = at;
    myByAddress.emplace(at->printer.GetAddress().GetAddress(), at);
    File(at);
    return *at;
}

void PrinterList::Remove(Entry& anEntry) {
    auto found = myByID.find(anEntry.key);
    if (found == myByID.end())
        return;
    auto at = found->second;
    Unfile(*at);
    auto [from, to] = myByAddress.equal_range(at->printer.GetAddress().GetAddress());
    for (auto a = from; a != to; ++a)
        if (a->second == at) {
            myByAddress.erase(a);
            break;
        }
    myByID.erase(found);
    myEntries.erase(at);
}

void PrinterList::Clear() {
    myEntries.clear();
    myByID.clear();
    myByAddress.clear();
    myUnused.clear();
}

void PrinterList::File(Entries::iterator anAt) {
    if (anAt->used)
        return;
    anAt->filedAt = anAt->printer.GetLastHeard();
    myUnused.emplace(Age{anAt->filedAt, anAt->order}, anAt);
}

void PrinterList::Unfile(const Entry& anEntry) {
    if (!anEntry.used)
        myUnused.erase(Age{anEntry.filedAt, anEntry.order});
}

void PrinterList::SetHeard(Entry& anEntry, int64_t aSeconds) {
    if (anEntry.printer.GetLastHeard() == aSeconds && anEntry.filedAt == aSeconds)
        return;
    anEntry.printer.SetLastHeard(aSeconds);
    if (anEntry.used)
        return;
    auto at = myByID.at(anEntry.key);
    Unfile(anEntry);
    File(at);
}

void PrinterList::SetAddress(Entry& anEntry, const Net::Rida::RidaAddress& anAddress) {
    auto at = myByID.at(anEntry.key);
    auto [from, to] = myByAddress.equal_range(anEntry.printer.GetAddress().GetAddress());
    for (auto a = from; a != to; ++a)
        if (a->second == at) {
            myByAddress.erase(a);
            break;
        }
    anEntry.printer.SetAddress(anAddress);
    myByAddress.emplace(anAddress.GetAddress(), at);
}

void PrinterList::SetUsed(const std::vector<PrinterID>& theUsedIDs) {
    myUsedIDs.clear();
    for (const PrinterID& id : theUsedIDs)
        myUsedIDs.insert(KeyOf(id));
    myUnused.clear();
    for (auto at = myEntries.begin(); at != myEntries.end(); ++at) {
        at->used = myUsedIDs.count(at->key) != 0;
        File(at);
    }
}

bool PrinterList::IsUsed(const PrinterID& anID) const {
    return myUsedIDs.count(KeyOf(anID)) != 0;
}

PrinterList::Entry* PrinterList::OldestUnused(const Entry* aKeep) {
    for (auto& [age, at] : myUnused)
        if (&*at != aKeep)
            return &*at;
    return nullptr;
}

} // namespace PmDll::Pm
