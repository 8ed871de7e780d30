// GUIDs as texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits.
#pragma once

#include "winhost/com.h"

#include <string>
#include <string_view>

namespace winhost::host {

std::string GuidText(const GUID& guid);
// The same into 39 characters (the zero included), allocating nothing.
void FormatGuid(const GUID& guid, char (&text)[39]);
// Reads the braced form, hex digits of either case; false for anything else.
bool ParseGuid(std::string_view text, GUID* guid);

} // namespace winhost::host
