// The machine-wide name of a named object: from NT 5 on the "Global\" namespace, shared by
// every session; older systems have one namespace and take the name as it is.
#pragma once

#include <string>

namespace Zorvik::Com {

std::string GlobalObjectName(const std::string& aName);

} // namespace Zorvik::Com
