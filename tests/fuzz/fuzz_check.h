// The fuzz targets' one way to stop at a broken invariant: said on stderr, then abort, which
// libFuzzer takes as a crash and keeps the input of.
#pragma once

#include <stdio.h>
#include <stdlib.h>

namespace kvofuzz {

inline void check(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

} // namespace kvofuzz
