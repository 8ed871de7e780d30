// The apartment of the calling thread, as the hosted COM functions test it.
#pragma once

namespace winhost::host {

// Whether the calling thread is in an apartment (CoInitializeEx succeeded and was not
// balanced yet).
bool InApartment();

} // namespace winhost::host
