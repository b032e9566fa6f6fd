// JSON written straight as text, for the one answer too long to be built as a document of
// objects first: the Variables pane's list of 10,000 globals costs a few milliseconds this
// way, against some thirty as nlohmann::json objects under Wine's heap.
#pragma once

#include <string>

namespace kvodbg {

// Appends text as a JSON string, in quotes. Bytes that are not UTF-8 become U+FFFD, as the
// adapter's other messages (nlohmann::json's dump) replace them: one for each longest start
// of a sequence that could still have been sound. Control bytes are escaped, as JSON wants.
void appendJsonString(std::string& out, const std::string& text);

} // namespace kvodbg
