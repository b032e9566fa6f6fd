// A host's side of the inspection convention (include/kvodebug_values.h) on one of its
// windows: the property by which a front-end finds it, and the answer to each request that
// reaches its window procedure, written into the front-end's buffer. The window must belong
// to the thread that runs the script: the plug-in's pause loop delivers the request there.
#pragma once

#include <windows.h>

#include <functional>

#include "common/value_request_format.h"

namespace kvotools {

// Marks the window as one that answers requests up to that version; false when the property
// could not be set.
bool offerInspection(HWND window, uint32_t version = KVO_INSPECT_VERSION);
// Removes the mark; call it before the window is destroyed.
void withdrawInspection(HWND window);

// Whether a WM_COPYDATA's lParam carries an inspection request.
bool isInspectionRequest(LPARAM lParam);

// The window procedure's answer to a WM_COPYDATA that isInspectionRequest: reads the request
// (trusting none of its sizes), asks respond for a sound one, writes the answer into the
// buffer the request names (within its size and the mapping really there), and returns
// what the procedure returns: KVO_INSPECT_ANSWERED, or 0 when no answer could be written.
// respond runs on the window's thread and must not pump messages or run the script.
LRESULT answerInspectionRequest(LPARAM lParam,
                                const std::function<InspectReply(const InspectRequest&)>& respond);

} // namespace kvotools
