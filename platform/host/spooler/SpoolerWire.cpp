#include "host/spooler/SpoolerWire.h"

namespace winhost::host::spoolerwire {

using hosted::SpoolerDocument;
using hosted::SpoolerJob;
using hosted::SpoolerMonitor;
using hosted::SpoolerPrinter;

namespace {

void PutTexts(WireWriter& w, std::initializer_list<const std::string*> texts) {
    for (const std::string* text : texts)
        w.Text(*text);
}

void GetTexts(WireReader& r, std::initializer_list<std::string*> texts) {
    for (std::string* text : texts)
        *text = r.Text(kMaxText);
}

} // namespace

void Put(WireWriter& w, const SpoolerMonitor& m) {
    PutTexts(w, {&m.name, &m.environment, &m.dllName});
}

SpoolerMonitor GetMonitor(WireReader& r) {
    SpoolerMonitor m;
    GetTexts(r, {&m.name, &m.environment, &m.dllName});
    return m;
}

void Put(WireWriter& w, const SpoolerPrinter& p) {
    PutTexts(w, {&p.name, &p.portName, &p.driverName, &p.comment, &p.location, &p.shareName,
                 &p.printProcessor, &p.datatype});
    w.U32(p.attributes);
    w.U32(p.status);
    w.U32(p.jobs);
}

SpoolerPrinter GetPrinter(WireReader& r) {
    SpoolerPrinter p;
    GetTexts(r, {&p.name, &p.portName, &p.driverName, &p.comment, &p.location, &p.shareName,
                 &p.printProcessor, &p.datatype});
    p.attributes = r.U32();
    p.status = r.U32();
    p.jobs = r.U32();
    return p;
}

void Put(WireWriter& w, const SpoolerJob& j) {
    w.U32(j.id);
    PutTexts(
        w, {&j.printerName, &j.machineName, &j.userName, &j.document, &j.datatype, &j.statusText});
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
    GetTexts(
        r, {&j.printerName, &j.machineName, &j.userName, &j.document, &j.datatype, &j.statusText});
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
    PutTexts(w, {&d.name, &d.outputFile, &d.datatype});
}

SpoolerDocument GetDocument(WireReader& r) {
    SpoolerDocument d;
    GetTexts(r, {&d.name, &d.outputFile, &d.datatype});
    return d;
}

} // namespace winhost::host::spoolerwire
