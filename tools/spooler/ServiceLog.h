// The spooler service's own record of what it did (monitors started, printers added,
// jobs printed, failures), one line each on its standard error, which the front end keeps
// in run/spooler.log.
#pragma once

namespace lumo::spooler {

void ServiceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace lumo::spooler
