#include "host/spooler/SpoolerWire.h"

namespace winhost::host::spoolerwire {

using hosted::SpoolerDocument;
using hosted::SpoolerJob;
using hosted::SpoolerMonitor;
using hosted::SpoolerPrinter;

void Put(WireWriter& w, const SpoolerMonitor& m) {
    w.Text(m.name);
    w.Text(m.environment);
    w.Text(m.dllName);
}

SpoolerMonitor GetMonitor(WireReader& r) {
    SpoolerMonitor m;
    m.name = r.Text(kMaxText);
    m.environment = r.Text(kMaxText);
    m.dllName = r.Text(kMaxText);
    return m;
}

void Put(WireWriter& w, const SpoolerPrinter& p) {
    for (const std::string* text : {&p.name, &p.portName, &p.driverName, &p.comment, &p.location,
                                    &p.shareName, &p.printProcessor, &p.datatype})
        w.Text(*text);
    w.U32(p.attributes);
    w.U32(p.status);
    w.U32(p.jobs);
}

SpoolerPrinter GetPrinter(WireReader& r) {
    SpoolerPrinter p;
    for (std::string* text : {&p.name, &p.portName, &p.driverName, &p.comment, &p.location,
                              &p.shareName, &p.printProcessor, &p.datatype})
        *text = r.Text(kMaxText);
    p.attributes = r.U32();
    p.status = r.U32();
    p.jobs = r.U32();
    return p;
}

void Put(WireWriter& w, const SpoolerJob& j) {
    w.U32(j.id);
    for (const std::string* text :
         {&j.printerName, &j.machineName, &j.userName, &j.document, &j.datatype, &j.statusText})
        w.Text(*text);
    w.U32(j.hasStatusText ? 1 : 0);
    for (DWORD value : {j.status, j.priority, j.position, j.totalPages, j.pagesPrinted})
        w.U32(value);
    for (WORD part :
         {j.submitted.wYear, j.submitted.wMonth, j.submitted.wDayOfWeek, j.submitted.wDay,
          j.submitted.wHour, j.submitted.wMinute, j.submitted.wSecond, j.submitted.wMilliseconds})
        w.U32(part);
    w.U64(j.size);
    w.U64(j.bytesPrinted);
}

SpoolerJob GetJob(WireReader& r) {
    SpoolerJob j;
    j.id = r.U32();
    for (std::string* text :
         {&j.printerName, &j.machineName, &j.userName, &j.document, &j.datatype, &j.statusText})
        *text = r.Text(kMaxText);
    j.hasStatusText = r.U32() != 0;
    for (DWORD* value : {&j.status, &j.priority, &j.position, &j.totalPages, &j.pagesPrinted})
        *value = r.U32();
    for (WORD* part : {&j.submitted.wYear, &j.submitted.wMonth, &j.submitted.wDayOfWeek,
                       &j.submitted.wDay, &j.submitted.wHour, &j.submitted.wMinute,
                       &j.submitted.wSecond, &j.submitted.wMilliseconds})
        *part = static_cast<WORD>(r.U32());
    j.size = r.U64();
    j.bytesPrinted = r.U64();
    return j;
}

void Put(WireWriter& w, const SpoolerDocument& d) {
    w.Text(d.name);
    w.Text(d.outputFile);
    w.Text(d.datatype);
}

SpoolerDocument GetDocument(WireReader& r) {
    SpoolerDocument d;
    d.name = r.Text(kMaxText);
    d.outputFile = r.Text(kMaxText);
    d.datatype = r.Text(kMaxText);
    return d;
}

} // namespace winhost::host::spoolerwire
