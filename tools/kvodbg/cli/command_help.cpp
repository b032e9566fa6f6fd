/*
 * Builds the text that help prints from one table of commands. The full list, the help on one
 * command and the list of names all walk that table in its own order, so a new row shows up in all
 * three. The functions keep no state and return fresh strings.
 */
#include "kvodbg/cli/command_help.h"

namespace kvodbg {
namespace {

// The table's rows fill these fields by position, and all five have the same type, so swapping two
// of them would still compile and only garble the help.
struct Entry {
    const char* name;
    // Every use tests this for null first, because neither comparing a std::string with a null
    // pointer nor appending one is allowed.
    const char* shortName; // or null
    // Its length, together with the short form's, decides whether the summary fits beside it in
    // the list.
    const char* usage;     // as it is typed
    // Carries no line break of its own; both forms of help add one after it.
    const char* summary;   // one line, for the list
    // Never null, as it is appended unconditionally. Text here ends with its own line break,
    // because nothing is added after it.
    const char* details;   // more lines for help COMMAND, or empty
};

// One entry a command, in the order the list shows them.
const Entry kEntries[] = {
    {"break", "b", "break [FILE:]LINE [if COND]",
     "set a breakpoint (LINE alone: in the current file)",
     "A breakpoint stops the script in every copy of FILE (a file included twice has two).\n"
     "On a line that runs nothing (a comment, a blank line, a directive) it moves to the\n"
     "next line that runs, and says so. With a condition the host evaluates COND at each\n"
     "hit and the script goes on where it is 0; at a stop the condition's syntax is\n"
     "checked when it is set, if the host can check it.\n"},
    {"tbreak", "tb", "tbreak [FILE:]LINE [if COND]", "a breakpoint deleted at its first stop", ""},
    {"watch", nullptr, "watch EXPR", "stop at the line after one that changed EXPR's value",
     "The host watches EXPR at each line (a host that decides the front-end's actions,\n"
     "version 2 of the values convention, as kvorun does); the stop says its old and new\n"
     "value. info watchpoints lists them, delete deletes them as breakpoints.\n"},
    {"condition", nullptr, "condition N [COND]",
     "a condition for breakpoint N (none: it stops at every hit)", ""},
    {"enable", nullptr, "enable [N...]", "enable breakpoints N..., or all", ""},
    {"disable", nullptr, "disable [N...]", "disable breakpoints N..., or all (they stay listed)",
     ""},
    {"delete", "d", "delete [N...]", "delete breakpoints N..., or all (asks first)", ""},
    {"clear", nullptr, "clear", "delete all breakpoints", ""},
    {"info", "i", "info WHAT",
     "breakpoints, watchpoints, locals, variables, display, frame, exception",
     "info breakpoints (info b): the breakpoints and watchpoints, with their conditions and\n"
     "hits\n"
     "info watchpoints: the watchpoints alone\n"
     "info variables: every variable (all are global) with its type, and each open repeat's\n"
     "cnt\n"
     "info locals: the open repeats' cnt (the script has no local variables)\n"
     "info display: the displays\n"
     "info frame: the selected gosub level, its caller and the level it called\n"
     "info exception: the exception the script raised\n"},
    {"run", "r", "run", "start the script (from the beginning again: asks first)", ""},
    {"kill", "k", "kill", "end the script; the breakpoints stay", ""},
    {"continue", "c", "continue [N]", "go on (N: pass this breakpoint N-1 more times)", ""},
    {"step", "s", "step [N]", "run one line (or N) and stop, into a subroutine",
     "A step never ends on a line that holds only a label: it goes on to the label's\n"
     "first statement.\n"},
    {"next", "n", "next [N]", "as step, but run a gosub's subroutine through", ""},
    {"until", "u", "until [[FILE:]LINE]", "next, but on past a loop's end (or to LINE)",
     "until alone goes on until a line after the current one runs at this gosub level (or\n"
     "the level returns): at the end of a loop, it runs the loop out. until LINE goes on\n"
     "until LINE runs at this level, or the level returns.\n"},
    {"finish", "fin", "finish", "run until the selected subroutine level returns", ""},
    {"pause", nullptr, "pause", "stop the running script at its next line", ""},
    {"where", "w", "where", "show the current line", ""},
    {"list", "l", "list [[FILE:]LINE]", "ten lines around LINE or the current one, or the next ten",
     "=> marks the line the script stands at, > the line asked for.\n"},
    {"backtrace", "bt", "backtrace", "the gosub levels: the current line, then each caller", ""},
    {"frame", "f", "frame [N]", "select gosub level N (bt numbers them), or show the selected",
     "list then shows the lines around that level's line, and finish runs until that\n"
     "level returns. The script's variables are all global: print shows the same values\n"
     "at every level.\n"},
    {"up", nullptr, "up [N]", "select the level N above (toward the caller)", ""},
    {"down", nullptr, "down [N]", "select the level N below (toward the current line)", ""},
    {"print", "p", "print EXPR", "an expression's value, as the host evaluates it",
     "An array shows its type and sizes, then its first elements ({1, 2, 0 <repeats 8\n"
     "times>}); print a(2) shows one element.\n"},
    {"ptype", nullptr, "ptype EXPR", "the type of EXPR's value", ""},
    {"whatis", nullptr, "whatis EXPR", "the same", ""},
    {"set", nullptr, "set var NAME = EXPR", "give a variable (or an element, a(2)) a new value",
     ""},
    {"display", nullptr, "display [EXPR]", "show EXPR at each stop (alone: every display now)", ""},
    {"undisplay", nullptr, "undisplay [N...]", "stop showing displays N..., or all (asks first)",
     ""},
    {"sleep", nullptr, "sleep MS", "wait, watching the script (for command files)", ""},
    {"help", "h", "help [COMMAND]", "the commands, or what one of them does", ""},
    {"quit", "q", "quit", "end the script and the debugger", ""},
};

// Closes the full list only; help on a single command leaves it out.
const char kFooter[] =
    "Lines count from 1; FILE may hold blanks, or stand in double quotes. Values come from\n"
    "the host while the script is paused, if the host answers (kvorun does). At a terminal an\n"
    "empty line repeats step, next, until, finish, continue or list; Ctrl-C pauses a running\n"
    "script, and at the prompt drops the line typed.\n";

} // namespace

// Lays the list out in two columns, usage on the left and summary from column 34 on, counting from
// 0.
std::string helpText() {
    std::string text = "commands:\n";
    for (const Entry& e : kEntries) {
        std::string left = std::string("  ") + e.usage;
        if (e.shortName) left += std::string(" (") + e.shortName + ")";
        // At least two blanks must part the columns, so a left side of up to 32 characters is
        // padded to 34. "  run (r)" has 9 and gets 25 blanks. "  break [FILE:]LINE [if COND] (b)"
        // has 33, so its summary moves to the next line, behind 34 blanks that keep it in its
        // column.
        if (left.size() + 2 <= 34)
            left.resize(34, ' ');
        else
            left += "\n" + std::string(34, ' ');
        text += left + e.summary + "\n";
    }
    return text + kFooter;
}

// Looks the topic up by exact comparison, so case counts: "b" finds break, "B" finds nothing. An
// empty topic gives the full list, as help typed alone does.
std::string helpText(const std::string& topic) {
    if (topic.empty()) return helpText();
    for (const Entry& e : kEntries) {
        // The first row that matches wins, so a name or short form must not occur twice in the
        // table, or the later row could not be reached by it.
        if (topic != e.name && !(e.shortName && topic == e.shortName)) continue;
        std::string text = std::string("usage: ") + e.usage + "\n";
        if (e.shortName) text += std::string("short form: ") + e.shortName + "\n";
        // Starting with a std::string makes the + signs join text; two bare char pointers cannot
        // be added. With empty details the text simply ends after the summary.
        text += std::string(e.summary) + "\n" + e.details;
        return text;
    }
    // An unknown topic is answered with ordinary text too, so a caller cannot tell it from a found
    // one except by reading it.
    return "no command '" + topic + "' (help lists them)\n";
}

// Gives full names only, without the short forms; each one is a topic that helpText finds.
std::vector<std::string> helpTopics() {
    std::vector<std::string> names;
    for (const Entry& e : kEntries)
        names.push_back(e.name);
    return names;
}

} // namespace kvodbg
