// Where a source is found: the name as written (relative names against the current
// directory), else commonDir\name. A path that names a device (device_name.h) is never
// opened. The rewriting and the survey before it look up every name the same way.
#pragma once

#include <stdio.h>

#include "instrument/encode_file.h"

namespace kvo {

// The open source, or null when neither path opens. A fallback path too long for its
// 2048-byte work line counts as a file that does not open.
FILE* openSource(const EncodeSettings& settings, const char* sourceName);

} // namespace kvo
