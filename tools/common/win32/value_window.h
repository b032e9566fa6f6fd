// A host's side of the inspection convention (include/kvodebug_values.h) on one of its
// windows: the property by which a front-end finds it, and the answer to each request that
// reaches its window procedure, written into the front-end's buffer. The window must belong
// to the thread that runs the script: the plug-in's pause loop delivers the request there.
//
// Anyone on the desktop may send the window requests, and a sender that floods it holds the
// script's thread: one look at the message queue (the pause loop's, or the host's own)
// handles every sent message that is pending, so the pause loop sees a resume, and a wait
// its end, only once the flood leaves a gap. What makes a flood hold is the cost of each
// answer (a mapping opened, mapped, queried and written). So the window answers at most a
// few requests of others in each short slice of time and refuses the rest at once, writing
// nothing (the result of a request no answer can be trusted to). The front-end that started
// the host is not counted: it hands the host a token of its session through the environment
// (kInspectTokenVariable) and names its answer mappings after it (answerNamePrefix).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "common/value_request_format.h"

namespace kvotools {

// The environment variable that carries the front-end's session token to the host it starts
// (letters and digits). Any process of the user may read another's environment, as its
// command line: the token keeps a flood from crowding the front-end out, no more.
constexpr const char kInspectTokenVariable[] = "KVODEBUG_INSPECT_TOKEN";

// How the answer names of a front-end with this token begin: KVO_INSPECT_ANSWER_NAME_PREFIX,
// the token, '_'.
std::string answerNamePrefix(const std::string& token);

// Marks the window as one that answers requests up to that version (and takes the front-end's token
// from the environment); false when the property could not be set.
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
