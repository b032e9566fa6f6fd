// Feeds arbitrary bytes to kvodbg's command parser, as one command line, and to its
// file-list helpers, as an encoder's file list, and checks what must hold for any input:
// no crash or overflow (the sanitizers), a refused command that says why and an accepted
// one whose arguments are in range, and a file list whose every entry is found again
// under its own index, by its whole name and by its last part.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "kvodbg/cli/command_parser.h"
#include "kvodbg/session/file_names.h"
#include "fuzz_check.h"

namespace {

using namespace kvodbg;

using kvofuzz::check;

bool separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void checkCommand(const std::string& text) {
    const Command c = parseCommand(text);
    const size_t first = std::find_if_not(text.begin(), text.end(), separator) - text.begin();
    check((c.kind == CommandKind::Empty) == (first == text.size()),
          "a command is empty exactly when the line has no word");
    check((c.kind == CommandKind::Comment) == (first < text.size() && text[first] == '#'),
          "a comment is a line whose first word starts with #");
    check((c.kind == CommandKind::Invalid) == !c.error.empty(),
          "a refused command says why, an accepted one has no error");
    switch (c.kind) {
    case CommandKind::Break:
        check(c.line > 0, "break has a line from 1 (in its file, or in the current one)");
        check(c.file.find(':') == std::string::npos || c.file.find(':') == 1,
              "break's file holds no colon but a drive letter's");
        check(c.expression == kvotools::trimmedLine(c.expression),
              "break's condition, when it has one, is trimmed");
        break;
    case CommandKind::List:
    case CommandKind::Until:
        check(c.line >= 0 && (c.line > 0 || c.file.empty()),
              "list and until have no place, or a line from 1 (and maybe a file)");
        break;
    case CommandKind::Delete:
    case CommandKind::Undisplay:
    case CommandKind::Enable:
    case CommandKind::Disable:
        for (int n : c.numbers)
            check(n > 0, "delete, undisplay, enable and disable have numbers from 1 (or none)");
        break;
    case CommandKind::Condition:
        check(c.numbers.size() == 1 && c.numbers[0] > 0, "condition names one breakpoint");
        break;
    case CommandKind::Step:
    case CommandKind::Next:
    case CommandKind::Continue:
    case CommandKind::Up:
    case CommandKind::Down:
        check(c.count > 0, "a count is from 1");
        break;
    case CommandKind::Frame:
        check(c.frame >= -1, "frame has a level from 0, or none");
        break;
    case CommandKind::Print:
        check(!c.expression.empty(), "print has an expression");
        break;
    case CommandKind::SetVariable:
        check(!c.name.empty() && !c.expression.empty() &&
                  (std::find_if(c.name.begin(), c.name.end(), separator) == c.name.end() ||
                   (c.name.find('(') != std::string::npos && c.name.back() == ')' &&
                    !separator(c.name[0]))),
              "set var has a name of one word (or an element's) and an expression");
        break;
    case CommandKind::Sleep:
        check(c.number > 0 && c.number <= 60000, "sleep is 1 to 60000 ms");
        break;
    default:
        break;
    }
    const std::string trimmed = kvotools::trimmedLine(text);
    check(text.size() >= trimmed.size() &&
              text.compare(text.size() - trimmed.size(), trimmed.size(), trimmed) == 0,
          "a trimmed line is the line's end");
    check(trimmed.empty() || (trimmed[0] != ' ' && trimmed[0] != '\t'),
          "a trimmed line starts with no blank");
}

void checkFileList(const std::string& bytes) {
    const std::string list = bytes.substr(0, bytes.find('\0')); // as the encoder returns it
    const std::vector<std::string> files = parseFileList(list.c_str());
    for (size_t k = 0; k < files.size(); ++k) {
        check(files[k].find("\r\n") == std::string::npos, "no entry holds a CR LF");
        const std::vector<int> whole = findFileIndexes(files, files[k]);
        check(std::find(whole.begin(), whole.end(), static_cast<int>(k)) != whole.end(),
              "an entry is found by its whole name");
        // The last separator that is a character of its own (not a second byte 0x5C).
        const size_t slash = kvotools::findLastChar(files[k], "\\/");
        if (slash == std::string::npos) continue;
        const std::vector<int> last = findFileIndexes(files, files[k].substr(slash + 1));
        check(std::find(last.begin(), last.end(), static_cast<int>(k)) != last.end(),
              "an entry is found by its last part");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkCommand(input);
    checkFileList(input);
    return 0;
}
