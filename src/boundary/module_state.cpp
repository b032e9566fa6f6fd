#include "boundary/module_state.h"

namespace kvo {

// No initialiser: static storage is zero at load.
ModuleState moduleState;

} // namespace kvo
