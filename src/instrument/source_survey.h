// The read-only pass before a run writes anything. Opening an output empties it, so before
// the first output is created the run must know every source it will read, also those that
// only an include line further on names (an output directory that holds the user's 001.as,
// included after a file that takes index 1, say). The survey follows the include lines the
// way the rewriting does and records each source's identity, in the order the rewriting
// will open them; it writes nothing.
#pragma once

#include "instrument/encode_file.h"

namespace kvo {

// Fills run.sources, run.sourceKnown and run.sourceCount (through settings.identifyOpen,
// which must be set) for a run that starts at sourceName with run.nextFileIndex and
// run.fileList as they are; neither of those changes. Every source is read to its end once
// more, through one 32 KB block that all levels share (a level seeks back to where it was
// after a nested survey; a seek that fails stops the survey).
// It stops where the rewriting would fail (nesting, a source that does not open or read,
// an include line without a double quote, output names or a list entry that would not fit:
// a file stopped at for its names or its entry is recorded first, since the rewriting opens
// it too), or when kMaxSources are recorded. False when it stopped early.
bool surveySources(const EncodeSettings& settings, const char* sourceName, EncodeRun& run);

} // namespace kvo
