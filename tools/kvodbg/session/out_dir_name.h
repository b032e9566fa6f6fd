// The names of the output directories that kvodbg makes for itself under the temporary
// directory: "kvodbg-PID-TICK-SERIAL", and "kvodbg-PID-TICK-SERIAL-TAG" when the session
// was given a tag (scripts/kvodbg and scripts/kvodbg-dap give one, so that they can remove
// the directory of a kvodbg that was killed). A session that is killed cannot remove its
// directory; the next one removes those whose process no longer runs.
#pragma once

#include <string>

namespace kvodbg {

// A tag is 1 to 16 ASCII letters and digits, a letter first (so it is no fourth number).
bool validDirTag(const std::string& tag);

// The directory name for a session of that process; a tag that is not valid is left out.
std::string outDirName(unsigned long processId, unsigned long tick, unsigned serial,
                       const std::string& tag);

// True when name is such a directory's name (or an older one, "kvodbg-PID-TICK"), with the
// id of the process that made it.
bool outDirOwner(const std::string& name, unsigned long& processId);

} // namespace kvodbg
