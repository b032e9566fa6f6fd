// What help says: every command in one line each, or one command's usage and what it does
// (help COMMAND, by its name or short form). Platform-free text.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

// The whole list (help alone).
std::string helpText();
// One command's: topic is a verb or its short form, in lower case. An unknown topic says
// so and how to list them.
std::string helpText(const std::string& topic);
// The commands help lists, by name, in its order.
std::vector<std::string> helpTopics();

} // namespace kvodbg
