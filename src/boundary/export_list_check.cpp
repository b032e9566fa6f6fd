// The header's export list is what callers resolve exports by: each entry's pointer type
// must be exactly the type of the export it names, or a caller would push the wrong slots.
#include <type_traits>

#include "kvodebug.h"

#define KVO_CHECK_EXPORT_TYPE(name, type)                                                          \
    static_assert(std::is_same<decltype(&name), type>::value,                                      \
                  #name " has the pointer type its entry in KVO_EXPORT_LIST gives");
KVO_EXPORT_LIST(KVO_CHECK_EXPORT_TYPE)
#undef KVO_CHECK_EXPORT_TYPE
