// The handles that OpenPrinterA gives out, each standing for a service's own handle.
#pragma once

#include "winhost/spoolerservice.h"

namespace winhost::host {

struct SpoolerHandleEntry {
    hosted::SpoolerService* service = nullptr;
    hosted::SpoolerHandle handle = 0;
};

HANDLE AddSpoolerHandle(const SpoolerHandleEntry& entry);
// False for a handle that is not one of ours (closed, never given, or of another service).
bool FindSpoolerHandle(HANDLE handle, SpoolerHandleEntry* entry);
bool RemoveSpoolerHandle(HANDLE handle, SpoolerHandleEntry* entry);
// Forgets every handle of a service that is no longer reached.
void DropSpoolerHandles(hosted::SpoolerService* service);

} // namespace winhost::host
