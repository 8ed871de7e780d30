// The messages between the spooler's client functions and the spooler process. A request
// is the call's number and its arguments; the answer is the call's result (an error
// number, 0 for success) and, on success, what the call gives back. Handles on the wire
// are the service's own. Both ends are built from this one description.
#pragma once

#include "host/spooler/WireReader.h"
#include "host/spooler/WireWriter.h"
#include "winhost/spoolerservice.h"

#include <cstdint>

namespace winhost::host::spoolerwire {

enum class Call : uint32_t {
    EnumMonitors = 1,
    EnumPorts,
    EnumPrinters,
    OpenPrinter,
    ClosePrinter,
    GetPrinter,
    SetPrinter,
    GetJob,
    SetJob,
    AddMonitor,
    DeleteMonitor,
    XcvData,
    AddPrinter,
    DeletePrinter,
    EnumJobs,
    StartDocPrinter,
    WritePrinter,
    EndDocPrinter,
};

// Bounds of what either end accepts.
inline constexpr size_t kMaxText = 32 * 1024;          // one text
inline constexpr size_t kMaxData = 1024 * 1024;        // job data of one message, Xcv data
inline constexpr size_t kMaxMessage = 4 * 1024 * 1024; // a whole message

void Put(WireWriter& w, const hosted::SpoolerMonitor& monitor);
void Put(WireWriter& w, const hosted::SpoolerPrinter& printer);
void Put(WireWriter& w, const hosted::SpoolerJob& job);
void Put(WireWriter& w, const hosted::SpoolerDocument& document);
hosted::SpoolerMonitor GetMonitor(WireReader& r);
hosted::SpoolerPrinter GetPrinter(WireReader& r);
hosted::SpoolerJob GetJob(WireReader& r);
hosted::SpoolerDocument GetDocument(WireReader& r);

// The least a record takes on the wire (each text at least its count).
inline constexpr size_t kMinRecord = 4;

template <class Item> void PutList(WireWriter& w, const std::vector<Item>& items) {
    w.U32(static_cast<uint32_t>(items.size()));
    for (const Item& item : items)
        Put(w, item);
}

template <class Item, class Get> std::vector<Item> GetList(WireReader& r, Get get) {
    std::vector<Item> items;
    uint32_t count = r.Count(kMinRecord);
    items.reserve(count);
    for (uint32_t i = 0; i < count && r.Ok(); ++i)
        items.push_back(get(r));
    return items;
}

} // namespace winhost::host::spoolerwire
