// The names of the output directories that kvodbg makes for itself: "kvodbg-PID-TICK" or
// "kvodbg-PID-TICK-SERIAL" under the temporary directory. A session that is killed cannot
// remove its directory; the next one removes those whose process no longer runs.
#pragma once

#include <string>

namespace kvodbg {

// True when name is such a directory's name, with the id of the process that made it.
bool outDirOwner(const std::string& name, unsigned long& processId);

} // namespace kvodbg
