// The error information of the calling thread, which the hosted objects leave when a
// failure has something to say (GetErrorInfo takes it).
#pragma once

#include <string_view>

namespace winhost::host {

// Leaves a description (UTF-16 made from the 8-bit text) for the caller's GetErrorInfo.
void SetErrorDescription(std::string_view description);
// Drops what an earlier call left, so that a later failure never reads as the old one.
void ClearErrorInfo();

} // namespace winhost::host
