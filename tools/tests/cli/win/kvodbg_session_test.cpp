// End-to-end sessions: kvodbg.exe driven by command files, with kvorun.exe as the debuggee,
// the real plug-in between them. Each test writes a small script, runs a session and
// checks what its user reads. Addresses and directories vary: their form is matched.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

using kvotools::programDirectory;
using kvotooltest::Files;
using kvotooltest::kPatienceMs;
using kvotooltest::ProgramRun;
using kvotooltest::quoted;
using kvotooltest::ScriptDirectory;
using kvotooltest::waitUntil;

// Builds the command line of one session: the debugger beside this test program, then extra, then
// the script in quotes. programDirectory() ends in its separator, so the program's name is
// appended directly. extra is inserted as it is and must bring its own leading blank and quoting,
// as " --out " + quoted(out) does; without the blank the first option would stick to the program's
// closing quote.
std::string kvodbg(const std::string& script, const std::string& extra = "") {
    return quoted(programDirectory() + "kvodbg.exe") + extra + " " + quoted(script);
}

// The session's output must hold these lines in this order (each an ECMAScript regex that
// must match one whole line).
::testing::AssertionResult linesInOrder(const std::string& output,
                                        const std::vector<std::string>& patterns) {
    // One position serves the whole list and moves forward alone, which is what gives the order. A
    // line passed over while one pattern is sought is used up for the later ones, and a line
    // satisfies one pattern at most: to expect the same text twice, list it twice. Lines between
    // two matches are ignored, so a pass does not show that nothing else was printed; tests that
    // need that search the output themselves.
    size_t pos = 0;
    for (const std::string& p : patterns) {
        const std::regex re(p);
        bool found = false;
        while (pos < output.size()) {
            size_t end = output.find('\n', pos);
            // A last line without a newline still counts: its end is taken as the end of the text,
            // and pos then becomes size + 1, which ends the loop for this pattern and for any
            // later one.
            if (end == std::string::npos) end = output.size();
            const std::string line = output.substr(pos, end - pos);
            pos = end + 1;
            // regex_match needs the pattern to cover the line from end to end. The short patterns
            // rely on it: the pattern 1, for a script's output, does not match the line
            // "Breakpoint 1 at main.as:2: mes 2" or a line "10". Where the rest of a line may
            // vary, the pattern has to end in .* itself.
            if (std::regex_match(line, re)) {
                found = true;
                break;
            }
        }
        // By now the search has run to the end of the output, so the missing line may well be in
        // the printed session, but before the match of the pattern ahead of it. The whole session
        // is printed for that reason: a wrong order and a missing line look the same here.
        if (!found)
            return ::testing::AssertionFailure()
                   << "no line matching /" << p << "/ in order; the session was:\n"
                   << output;
    }
    return ::testing::AssertionSuccess();
}

// The include stands after end, so *add is reached by the gosub and not by running on into it. cnt
// is 0 and then 1, so the total printed is 1 + 2 = 3. The numbers at the right are the lines the
// tests name in their commands, and NextAndFinishStepOverAndOutOfASubroutine looks for the text
// "repeat 2" in it: a change here must keep both.
const char kMainWithGosub[] = "\ttotal = 0\n"              // 1
                              "\trepeat 2\n"               // 2
                              "\t\tgosub *add\n"           // 3
                              "\tloop\n"                   // 4
                              "\tmes \"total \" + total\n" // 5
                              "\tend\n"                    // 6
                              "#include \"sub.as\"\n";     // 7
const char kSubWithLabel[] = "*add\n"                      // 1
                             "\ttotal += cnt + 1\n"        // 2
                             "\treturn\n";                 // 3

// Both breakpoints are set before the run, so their places come from the instrumented files and
// not from a running host. The gosub at main.as:3 runs after the first stop, which makes sub.as:2
// the next stop. The bare position is what where prints; the line with "Breakpoint 1, " in front
// cannot stand in for it, since a pattern covers the whole line.
TEST(Session, BreakpointsInTheMainFileAndInAnIncludedFile) {
    ScriptDirectory dir(Files{{"main.as", kMainWithGosub}, {"sub.as", kSubWithLabel}});
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:3\n"
                                                "b sub.as:2\n"
                                                "run\n"
                                                "where\n"
                                                "continue\n"
                                                "where\n"
                                                "quit\n");
    // A session that could not be started has no output worth checking, so this one is an ASSERT.
    // The exit code after it is an EXPECT, so that a wrong code still lets the comparison of the
    // output run and print the session.
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(instrumented main\.as into .+)",
                                               R"(  file 0: main\.as)",
                                               R"(  file 1: sub\.as)",
                                               R"(Breakpoint 1 at main\.as:3: gosub \*add)",
                                               R"(Breakpoint 2 at sub\.as:2: total \+= cnt \+ 1)",
                                               R"(\(kvodbg\) run)",
                                               R"(Breakpoint 1, main\.as:3: gosub \*add)",
                                               R"(main\.as:3: gosub \*add)",
                                               R"(Breakpoint 2, sub\.as:2: total \+= cnt \+ 1)",
                                               R"(\(kvodbg\) where)",
                                               R"(sub\.as:2: total \+= cnt \+ 1)",
                                               R"(\(kvodbg\) quit)",
                                               R"(ending the script)",
                                           }));
}

// The directory's name differs from session to session, so it is taken from the line in which the
// session reports it. No quit is given: the session ends with its input, and it has to tidy up on
// that way out too.
TEST(Session, RemovesItsOwnOutputDirectoryAtTheEnd) {
    ScriptDirectory dir(Files{{"main.as", "mes 1\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "run\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    std::smatch m;
    // A named copy is needed: the matches in m are iterators into this string, and m is read after
    // the search has returned.
    const std::string output = run.output();
    ASSERT_TRUE(std::regex_search(output, m, std::regex(R"(instrumented main\.as into (.+)\n)")))
        << output;
    // GetFileAttributesA fails for a path that does not exist, and that failure is the wanted
    // result: finish() has returned, so the debugger is gone and its directory should be as well.
    EXPECT_EQ(GetFileAttributesA(m[1].str().c_str()), INVALID_FILE_ATTRIBUTES)
        << m[1].str() << " is still there";
}

TEST(Session, StepsIntoAnIncludedFileAndBackOut) {
    // The included text runs where it is included: a step from the line before the include
    // lands in the included file, and a step from its last line comes back.
    ScriptDirectory dir(Files{{"main.as", "mes \"one\"\n#include \"inc.as\"\nmes \"three\"\n"},
                              {"inc.as", "mes \"two\"\n"}});
    // The include line itself is no stop: the first step goes from main.as:1 to inc.as:1 and the
    // second from there to main.as:3. The where at the end has a purpose although its answer is
    // not checked: in a command file it waits for the script to stop or end, so the end is
    // reported before the input runs out.
    ProgramRun run(kvodbg(dir.file("main.as")),
                   "break main.as:1\nrun\nstep\nstep\nlist\ncontinue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(Breakpoint 1, main\.as:1: mes "one")",
                                               R"(\(kvodbg\) step)",
                                               R"(stopped at inc\.as:1: mes "two")",
                                               R"(\(kvodbg\) step)",
                                               R"(stopped at main\.as:3: mes "three")",
                                               R"(\(kvodbg\) list)",
                                               R"(     1  mes "one")",
                                               R"(     2  #include "inc\.as")",
                                               R"(=>   3  mes "three")",
                                               R"(the script has ended)",
                                           }));
}

TEST(Session, PausesARunningLoop) {
    ScriptDirectory dir(Files{{"main.as", "n = 0\n"
                                          "*spin\n"
                                          "\tn += 1\n"
                                          "\twait 1\n"
                                          "\tgoto *spin\n"}});
    // Stopped once on the loop's first line and let go again, the script is in its loop
    // when the pause is asked for, however long the host took to start.
    ProgramRun run(kvodbg(dir.file("main.as")),
                   "break main.as:3\nrun\ndelete 1\ncontinue\npause\nwhere\nstep\nwhere\nquit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(\(kvodbg\) pause)",
                                               R"(pause requested)",
                                               R"(stopped at main\.as:[2-5]: .+)",
                                               R"(\(kvodbg\) where)",
                                               R"(main\.as:[2-5]: .+)",
                                               R"(\(kvodbg\) step)",
                                               R"(stopped at main\.as:[2-5]: .+)",
                                               R"(ending the script)",
                                           }));
}

// The including file has index 0 and its two includes of the same name get 1 and 2, so one source
// line exists as two instrumented copies. One breakpoint must cover both under one number. The
// step after each stop tells the copies apart, because both stops print the same text: after the
// first the script is at main.as:3, after the second at main.as:5.
TEST(Session, AFileIncludedTwiceStopsUnderBothIndexes) {
    ScriptDirectory dir(Files{{"main.as", "mes \"a\"\n"             // 1
                                          "#include \"twice.as\"\n" // 2: file 1
                                          "mes \"b\"\n"             // 3
                                          "#include \"twice.as\"\n" // 4: file 2
                                          "mes \"c\"\n"},           // 5
                              {"twice.as", "x += 1\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "break twice.as:1\ninfo breakpoints\nrun\nstep\n"
                                                "continue\nstep\ncontinue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(
        run.output(),
        {
            R"(  file 1: twice\.as)",
            R"(  file 2: twice\.as)",
            R"(Breakpoint 1 at twice\.as:1: x \+= 1 \(in 2 copies: files 1 2\))",
            R"(Num     Type           Disp Enb What)",
            R"(1       breakpoint     keep y   twice\.as:1: x \+= 1 \(in 2 copies\))",
            R"(Breakpoint 1, twice\.as:1: x \+= 1)",
            R"(stopped at main\.as:3: mes "b")", // so the first stop was the first copy
            R"(Breakpoint 1, twice\.as:1: x \+= 1)",
            R"(stopped at main\.as:5: mes "c")",
            R"(the script has ended)",
        }));
}

// The address is matched by its form, eight lower-case hexadecimal digits, because it depends on
// where the code was loaded. The line that raised the exception stays the current one, so where
// still answers main.as:3 afterwards.
TEST(Session, ReportsTheExceptionWithItsName) {
    ScriptDirectory dir(
        Files{{"main.as", "zero = 0\nmes \"dividing\"\nx = 7 / zero\nmes \"never\"\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "run\ninfo exception\nwhere\nquit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(exception: Divide By Zero at 0x[0-9a-f]{8})",
                                               R"(  last line main\.as:3: x = 7 / zero)",
                                               R"(\(kvodbg\) info exception)",
                                               R"(exception: Divide By Zero at 0x[0-9a-f]{8})",
                                               R"(main\.as:3: x = 7 / zero)",
                                           }));
    // A fault must not be told as a normal end. linesInOrder skips lines it does not expect, so
    // this absence has to be checked on the output as a whole.
    EXPECT_EQ(run.output().find("the script has ended"), std::string::npos) << run.output();
}

TEST(Session, ReportsTheEndAndQuitsAtTheEndOfInput) {
    ScriptDirectory dir(
        Files{{"main.as", "a = 1\nif a {\n\tmes \"yes\"\n} else {\n\tmes \"no\"\n}\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:5\nrun\nwhere\ncontinue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(
        run.output(),
        {
            R"(Breakpoint 1 at main\.as:5: mes "no")",
            R"(the script has ended)",
            R"(\(kvodbg\) where)",
            R"(main\.as:4: \} else \{)", // the last line reported: the else-part never ran
            R"(\(kvodbg\) continue)",
            R"(the script has ended \(run starts it again\))",
        }));
    EXPECT_EQ(run.output().find("stopped at"), std::string::npos) << run.output();
}

// Counts the running processes whose program has this name, without regard to case. A failed
// snapshot gives -1 and not 0: a caller that polls for 0 would otherwise take the failure for
// proof that the host is gone.
int countProcesses(const char* exeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size has been set beforehand, and the count
    // would then be 0 whatever is running.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, exeName) == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

// The id of a running child of parent by its program's name (0 if none).
DWORD childProcessId(DWORD parent, const char* exeName) {
    // The name alone would also find the hosts of sessions that run beside this one; the parent's
    // id narrows it to the host that one debugger started. 0 can stand for none, because that id
    // belongs to the system's idle process. If the parent had several such children, the first in
    // the snapshot would be taken.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL ok = Process32First(snapshot, &entry); ok && !found;
         ok = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && lstrcmpiA(entry.szExeFile, exeName) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

// What a window search needs and what it finds, handed through EnumWindows as its one context
// value. It lives on the stack of topLevelWindowOf, which is long enough: EnumWindows makes its
// calls before it returns.
struct WindowSearch {
    DWORD processId;
    const char* className;
    HWND found;
};

// Called for one top-level window after another. Both the owning process and the class must agree,
// as a process can own further top-level windows of other classes.
BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // A class name longer than 63 characters is cut to fit and then does not compare equal; the
    // one searched for here, kvorunWindow, has 12.
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    // TRUE asks for the next window and FALSE ends the enumeration. Without the FALSE after a
    // match a later matching window would replace the one found.
    if (process != search->processId || strcmp(name, search->className) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

// A top-level window of this class that belongs to this process: the desktop is shared with
// every test running beside this one, and their hosts' windows are of the same class.
HWND topLevelWindowOf(DWORD processId, const char* className) {
    WindowSearch search{processId, className, nullptr};
    // A process id of 0 is childProcessId's answer for no such process, so nothing is searched and
    // null is returned. The result of EnumWindows is not looked at: it is FALSE too when the
    // callback stops the enumeration at a match, so the handle in search is what tells.
    if (processId != 0) EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(Session, QuitWhileRunningLeavesNoProcessBehind) {
    // A copy of the host under a name of this test's own, so that no other session counts.
    const std::string hostName = "kvorun_quit_" + std::to_string(GetCurrentProcessId()) + ".exe";
    // The copy lies in the directory of the original because the host needs the plug-in beside it;
    // a host copied elsewhere cannot open the channel, which
    // NoticesAHostThatDiesWithoutClosingTheChannel makes use of.
    const std::string host = programDirectory() + hostName;
    ASSERT_TRUE(CopyFileA((programDirectory() + "kvorun.exe").c_str(), host.c_str(), FALSE));
    {
        ScriptDirectory dir(Files{{"main.as", "*spin\n\twait 1\n\tgoto *spin\n"}});
        // The last argument keeps the session's input open after "run". The test can then look at
        // the processes while the script runs and send the rest later; endInput() closes the input
        // when there is nothing more to send.
        ProgramRun run(kvodbg(dir.file("main.as"), " --host " + quoted(host)), "run\n", true);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor(R"(\(kvodbg\) run)"));
        // The quit has to meet a running host. Sent earlier, it could arrive before the host
        // exists, and the count of 0 at the end would then prove nothing.
        EXPECT_TRUE(waitUntil([&] { return countProcesses(hostName.c_str()) == 1; }))
            << "the host should be running now";
        run.send("quit\n");
        run.endInput();
        EXPECT_EQ(run.finish(), 0u);
        EXPECT_TRUE(linesInOrder(run.output(), {R"(\(kvodbg\) quit)", R"(ending the script)"}));
    }
    // Checked after the block, when the session's objects are gone as well. A process may need a
    // moment to leave the system's list after its debugger has ended, hence the polling instead of
    // one look.
    EXPECT_TRUE(waitUntil([&] { return countProcesses(hostName.c_str()) == 0; }))
        << "the host outlived the debugger";
    // The file of a program cannot be deleted while it runs and may stay locked briefly after its
    // end, so the deletion is repeated. Its outcome is not checked: a copy left behind is no
    // failure of the debugger.
    waitUntil([&] { return DeleteFileA(host.c_str()) != 0; });
}

TEST(Session, TheDebugWindowAnswersWhileThePauseLoopHoldsTheScript) {
    ScriptDirectory dir(Files{{"main.as", "mes \"first\"\nmes \"second\"\nmes \"third\"\n"}});
    // The session stays at the breakpoint until the test, done with the window, quits it.
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:3\nrun\n", true);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(R"(Breakpoint 1, main\.as:3)")) << run.output();
    // The top-level window of this session's host, its list box holding what the script
    // printed so far.
    const DWORD host = childProcessId(run.processId(), "kvorun.exe");
    // The host is looked up as a child of this very session's process. If that fails the test ends
    // here, since the window search would merely poll for a window of process 0 until its patience
    // ran out.
    ASSERT_NE(host, 0u) << "no host process of this session";
    HWND window = nullptr;
    // The assignment inside the condition keeps the handle for the lines after it, while the
    // comparison tells waitUntil when to stop. The debugger's output and the host's window come
    // from two processes, so the window is polled for.
    ASSERT_TRUE(
        waitUntil([&] { return (window = topLevelWindowOf(host, "kvorunWindow")) != nullptr; }));
    HWND list = FindWindowExA(window, nullptr, "LISTBOX", nullptr);
    ASSERT_NE(list, nullptr);
    DWORD_PTR count = 0;
    // A plain SendMessage would block this test for good if the paused host did not dispatch
    // messages. The variant with a time limit returns 0 for a host that hangs or does not answer
    // in time, and that is the failure this test is about; the item count comes back through the
    // last argument.
    ASSERT_TRUE(SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kPatienceMs, &count))
        << "the paused host does not dispatch its window's messages";
    EXPECT_EQ(count, 2u);
    DWORD_PTR length = 0; // the text itself is not carried across processes
    // Items count from 0, so item 1 is the second line printed. Its length, 6, is compared with
    // that of "second", which shows that the list holds the script's lines in their order.
    ASSERT_TRUE(
        SendMessageTimeoutA(list, LB_GETTEXTLEN, 1, 0, SMTO_ABORTIFHUNG, kPatienceMs, &length));
    EXPECT_EQ(length, strlen("second"));
    run.send("quit\n");
    run.endInput();
    EXPECT_EQ(run.finish(), 0u);
}

TEST(Session, UsesTheGivenOutputAndCommonDirectories) {
    // lib.as lies only in the common directory; the output directory is made and kept.
    ScriptDirectory common(Files{{"lib.as", "mes \"from lib\"\n"}});
    // The main script includes lib.as but its directory does not hold it, so the session can find
    // the file through --common alone. The output directory is named inside the script's directory
    // and does not exist yet.
    ScriptDirectory dir(Files{{"main.as", "#include \"lib.as\"\nmes 2\n"}});
    const std::string out = dir.file("out");
    // common.file("") is the directory with its trailing backslash, which substr takes off. In a
    // quoted argument a backslash right before the closing quote makes that quote part of the
    // argument, and the rest of the command line would be read as belonging to the path.
    ProgramRun run(kvodbg(dir.file("main.as"),
                          " --out " + quoted(out) + " --common " +
                              quoted(common.file("").substr(0, common.file("").size() - 1))),
                   "break lib.as:1\nrun\nwhere\nquit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(instrumented main\.as into .+\\out)",
                                               R"(  file 1: lib\.as)",
                                               R"(Breakpoint 1, lib\.as:1: mes "from lib")",
                                           }));
    // Two files went in, main.as as 000 and lib.as as 001, and a pair of outputs is expected for
    // either. A directory the user named is kept by the session, unlike one it made for itself, so
    // the test deletes the files it knows.
    const char* kept[] = {"\\000.ds", "\\000.as", "\\001.ds", "\\001.as"};
    for (const char* name : kept) {
        EXPECT_NE(GetFileAttributesA((out + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
        DeleteFileA((out + name).c_str());
    }
    // RemoveDirectoryA takes an empty directory alone, so the four outputs have to be deleted
    // before it.
    RemoveDirectoryA(out.c_str());
}

TEST(Session, NoticesAHostThatDiesWithoutClosingTheChannel) {
    // A host copied away from the plug-in cannot open the channel and ends at once.
    ScriptDirectory dir(Files{{"main.as", "mes 1\n"}});
    // The script's directory holds no plug-in, so this copy stops before any line of the script
    // has run. The session has to notice the end of the process itself, as no message about it
    // comes through the channel, and where then has no line to report.
    const std::string host = dir.file("lonely_kvorun.exe");
    ASSERT_TRUE(CopyFileA((programDirectory() + "kvorun.exe").c_str(), host.c_str(), FALSE));
    ProgramRun run(kvodbg(dir.file("main.as"), " --host " + quoted(host)), "run\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(),
                             {
                                 R"(the script's process has ended without closing the channel)",
                                 R"(\(kvodbg\) where)",
                                 R"(no line has run yet)",
                             }));
    waitUntil([&] { return DeleteFileA(host.c_str()) != 0; });
}

// One row for a command that must be refused: the commands fed to a session and the line that has
// to appear. expected is a regex for a whole line, so brackets and dots of the message are
// escaped. what does not reach the session; it names the row when a check fails.
struct RefusalCase {
    const char* what;
    const char* commands;
    const char* expected; // a line of the output
};

TEST(Session, RefusesWhatCannotBeDone) {
    ScriptDirectory dir(Files{{"main.as", "mes 1\nmes 2\n"}});
    const RefusalCase cases[] = {
        {"a file not in the script", "break nope.as:1\n", R"(no file nope\.as in this script)"},
        {"a line past the end", "break main.as:9\n", R"(main\.as has 2 lines)"},
        {"the same breakpoint twice", "b main.as:1\nb main.as:1\n",
         R"(breakpoint 1 is already at main\.as:1)"},
        {"deleting an unknown breakpoint", "delete 4\n", R"(no breakpoint 4)"},
        {"continue before run", "continue\n",
         R"(the script has not been started \(run starts it\))"},
        {"where before run", "where\n", R"(the script has not been started \(run starts it\))"},
        {"no exception yet", "info exception\n", R"(no exception recorded)"},
        {"an unknown command", "jump 3\n", R"(unknown command 'jump' \(try help\))"},
        {"a list past the end", "list main.as:9\n", R"(main\.as has 2 lines)"},
        {"kill before run", "kill\n", R"(the script is not running)"},
        {"finish in the main level", "b main.as:1\nrun\nfinish\n",
         R"("finish" not meaningful in the outermost level: no subroutine to return from)"},
        {"up from the main level", "b main.as:1\nrun\nup\n",
         R"(the main level is selected: there is none above it)"},
        {"down from the current line's level", "b main.as:1\nrun\ndown\n",
         R"(the current line's level is selected: there is none below it)"},
        {"a frame past the levels", "b main.as:1\nrun\nframe 3\n",
         R"(no gosub level 3 \(bt lists them\))"},
        {"until past the end", "b main.as:1\nrun\nuntil 9\n", R"(main\.as has 2 lines)"},
        {"a condition of no breakpoint", "condition 3 x\n", R"(no breakpoint 3)"},
        {"enabling no breakpoint", "enable 7\n", R"(no breakpoint 7)"},
        {"continue N away from a breakpoint", "b main.as:1\nrun\nstep\ncontinue 3\n",
         R"(not stopped at a breakpoint: the count is not used)"},
        {"help of no command", "help jump\n", R"(no command 'jump' \(help lists them\))"},
    };
    // A new session for each row: breakpoints, their numbers and the state of the script would
    // otherwise carry over from one row to the next. A refused command does not spoil the
    // session's exit code, which stays 0.
    for (const RefusalCase& c : cases) {
        ProgramRun run(kvodbg(dir.file("main.as")), c.commands);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u) << c.what;
        EXPECT_TRUE(linesInOrder(run.output(), {c.expected})) << c.what;
    }
}

TEST(Session, AScriptThatCannotBeInstrumented) {
    ScriptDirectory dir(Files{{"main.as", "mes 1\n#include \"missing.as\"\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "run\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 1u);
    EXPECT_TRUE(linesInOrder(run.output(), {R"(kvodbg: .*main\.as could not be instrumented.*)"}));
}

// ---- Long lines, stray bytes, the host's errors, failures to instrument ------------------

struct LineMapCase {
    const char* what;
    // A std::string, because one of the scripts holds a NUL byte; a plain C string would end there
    // and the lines behind it would be lost before the file is written.
    std::string main;
    const char* warning; // the one warning line
    const char* stop;    // where "break main.as:2" stops
};

TEST(Session, LongLinesAndNulBytesKeepBreakpointsAndPositionsOnTheirLines) {
    // The rewriter numbers its reads: a line of more than 1999 bytes takes an index for each
    // piece, and a NUL byte drops the rest of its line, so the next line joins it.
    const std::string longComment = ";" + std::string(3000, 'z') + "\n";
    const LineMapCase cases[] = {
        {"after a line of 3000 bytes", longComment + "mes 2\n" + longComment + "mes 4\n",
         R"(warning: main\.as:1 is longer than 1999 bytes: .+)", R"(main\.as:2: mes 2)"},
        {"after a line with a NUL byte", std::string("a = 1 ; x\0lost\nmes 2\nmes 3\n", 26),
         R"(warning: main\.as:1 holds a NUL byte: .+)", R"(main\.as:2: mes 3)"},
    };
    for (const LineMapCase& c : cases) {
        ScriptDirectory dir(Files{{"main.as", c.main}});
        ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:2\nrun\nwhere\nquit\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u) << c.what;
        // The same position is expected twice, behind "Breakpoint 1, " at the stop and alone as
        // the answer of where. Both have to be mapped back from the host's index to the source's
        // line.
        EXPECT_TRUE(linesInOrder(run.output(), {c.warning, std::string("Breakpoint 1, ") + c.stop,
                                                R"(\(kvodbg\) where)", c.stop}))
            << c.what;
        const std::string& out = run.output();
        // The first and the last occurrence are one and the same, so there is a single warning;
        // that there is one at all was shown by linesInOrder just before. The first script has two
        // lines that are too long, yet one warning is expected for the file.
        EXPECT_EQ(out.find("warning:"), out.rfind("warning:")) << c.what << ": warned twice";
    }
}

TEST(Session, SaysWhyAScriptWithALineCutIntoPiecesCannotRun) {
    // A megabyte of one expression: its pieces, each with a debug statement, split it.
    std::string sum = "a = 1";
    // The text starts with 5 bytes and grows by 4 a time, so it ends at 1000001 bytes after 249999
    // additions. At 1999 bytes a piece that makes more than 500 pieces of one expression, none of
    // which ends where a statement does.
    while (sum.size() < 1000000)
        sum += " + 1";
    ScriptDirectory dir(Files{{"main.as", sum + "\nmes a\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "run\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    // First comes the warning given when the script is instrumented, then the host's own error,
    // under the source's name, and after it the explanation that leads from the error back to the
    // long line. The session's exit code is 0, since the script failed and not the debugger.
    EXPECT_TRUE(linesInOrder(run.output(),
                             {
                                 R"(warning: main\.as:1 is longer than 1999 bytes: .+)",
                                 R"(main\.as\(1\): .+)",
                                 R"(  main\.as:1 is longer than 1999 bytes: .*shorten that line.*)",
                                 R"(the script has ended)",
                             }));
}

TEST(Session, ShowsTheHostsErrorsUnderTheSourcesNames) {
    // The host runs the instrumented copies, which are gone after the session.
    ScriptDirectory dir(Files{{"main.as", "mes 1\n#include \"sub.as\"\n"},
                              {"sub.as", "mes 2\n\nfoo\n"},
                              {"run.as", "mes 1\nreturn\n"}});
    struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"main.as", R"(sub\.as\(3\): unknown statement 'foo')"}, // a load error
        {"run.as", R"(run\.as\(2\): .+)"},                       // a run-time error
    };
    for (const auto& c : cases) {
        // The same commands serve both kinds of error. A load error ends the script before it
        // runs, and the commands after it find it ended; a run-time error first stops the script
        // at its line, and the continue lets it end.
        ProgramRun run(kvodbg(dir.file(c.script)), "run\nwhere\ncontinue\nwhere\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u) << c.script;
        EXPECT_TRUE(linesInOrder(run.output(), {c.error, R"(the script has ended)"})) << c.script;
        // The copies are named like 000.ds, and the host puts a line number in brackets behind the
        // name. Finding ".ds(" would mean that a message got through untranslated, naming a file
        // that the user did not write and that is deleted after the session.
        EXPECT_EQ(run.output().find(".ds("), std::string::npos) << run.output();
    }
}

TEST(Session, StrayBytesInACommandFileAreCommandsNotItsEnd) {
    ScriptDirectory dir(Files{{"main.as", "mes 1\nmes 2\n"}});
    // Byte 0x1A is read by the C library as the end of a text file, and a NUL ends a C string;
    // either could cut the commands short without a word. The length 33 takes the second text past
    // its NUL to the end: 16 bytes for the first line, 2 for the NUL and its newline, 4 for run, 6
    // for where and 5 for quit.
    const std::string inputs[] = {
        "break main.as:2\n\x1a\nrun\nwhere\nquit\n",                // Ctrl-Z
        std::string("break main.as:2\n\0\nrun\nwhere\nquit\n", 33), // a line that is a NUL
    };
    for (const std::string& input : inputs) {
        ProgramRun run(kvodbg(dir.file("main.as")), input);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u);
        EXPECT_TRUE(linesInOrder(run.output(), {
                                                   R"(unknown command .*)",
                                                   R"(Breakpoint 1, main\.as:2: mes 2)",
                                                   R"(\(kvodbg\) where)",
                                                   R"(main\.as:2: mes 2)",
                                                   R"(\(kvodbg\) quit)",
                                               }));
    }
}

// One row for a script, or an output directory, that cannot be used. script and out are names
// below the test's directory, and reason is a regex for what follows "could not be instrumented: "
// up to the end of the line, so it has to cover the whole message.
struct InstrumentCase {
    const char* what;
    std::string script; // in the directory, or a name that is not there
    std::string out;    // --out, relative to the directory ("" for none, "." for itself)
    const char* reason;
};

TEST(Session, SaysWhyAScriptCannotBeInstrumented) {
    ScriptDirectory common(Files{{"lib.as", "mes 0\n"}});
    ScriptDirectory dir(Files{{"main.as", "mes 1\n#include \"a.as\"\n"},
                              {"a.as", "mes 2\n\n#include \"gone.as\"\n"},
                              {"self.as", "mes 1\n#include \"self.as\"\n"},
                              {"noname.as", "mes 1\n#include noname\n"},
                              {"ok.as", "mes 1\n"},
                              {"afile", "not a directory"},
                              {"inc_com1.as", "mes 1\n#include \"COM1\"\n"},
                              {"inc_com1ext.as", "mes 1\n#include \"COM1.as\"\n"},
                              {"inc_aux.as", "mes 1\n#include \"AUX\"\n"},
                              {"inc_nul.as", "mes 1\n#include \"NUL\"\n"},
                              {"inc_con.as", "mes 1\n#include \"sub\\CON.as\"\n"},
                              {"inc_dir.as", "mes 1\n\n#include \"sub\"\n"}});
    // An include that names this directory is no file either.
    ASSERT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
    const InstrumentCase cases[] = {
        // Mended: COM1, COM1.as and AUX hung kvodbg reading the serial device for its
        // account of the failure; NUL and CON were "found neither beside the script".
        {"an include of COM1", "inc_com1.as", "",
         R"(inc_com1\.as:2: the included name "COM1" names a device, not a file)"},
        {"an include of COM1.as", "inc_com1ext.as", "",
         R"(inc_com1ext\.as:2: the included name "COM1\.as" names a device, not a file)"},
        {"an include of AUX", "inc_aux.as", "",
         R"(inc_aux\.as:2: the included name "AUX" names a device, not a file)"},
        {"an include of NUL", "inc_nul.as", "",
         R"(inc_nul\.as:2: the included name "NUL" names a device, not a file)"},
        {"an include of CON in a folder", "inc_con.as", "",
         R"(inc_con\.as:2: the included name "sub\\CON\.as" names a device, not a file)"},
        // Mended: "found neither beside the script", of a directory that is beside it.
        {"an include that names a directory", "inc_dir.as", "",
         R"(inc_dir\.as:3: the included name "sub" is the directory .+\\sub, not a file)"},
        {"a missing include", "main.as", "",
         R"(a\.as:3: the included file "gone\.as" is not found beside the script )"
         R"(\(and no common directory is set\))"},
        {"an include without a name", "noname.as", "",
         R"(noname\.as:2: the include line names no file in double quotes)"},
        {"a file that includes itself", "self.as", "", R"(self\.as:2: includes nest more .+)"},
        {"no such script", "none.as", "", R"(there is no such file)"},
        {"an --out that is a file", "ok.as", "afile",
         R"(the output directory .+afile is a file, not a directory)"},
        {"an --out whose parent is missing", "ok.as", "no\\such",
         R"(cannot create the output directory .+: the directory it would be in does not exist)"},
        {"an --out too long", "ok.as", std::string(300, 'd'),
         R"(the output directory's path is too long \(\d+ characters, at most 256\): .+)"},
    };
    for (const InstrumentCase& c : cases) {
        // An empty out leaves the option off, which differs from passing an empty directory name.
        const std::string out = c.out.empty() ? "" : " --out " + quoted(dir.file(c.out));
        ProgramRun run(kvodbg(dir.file(c.script), out), "run\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 1u) << c.what;
        // The pattern before the script's name ends in a backslash, so the message must name the
        // script by its path and not by its bare name. The name is put into the regex as it is;
        // its dot matches any character, which does no harm here.
        EXPECT_TRUE(linesInOrder(run.output(), {R"(kvodbg: .+\\)" + c.script +
                                                R"( could not be instrumented: )" + c.reason}))
            << c.what;
    }
    // The test made this directory itself, so it also removes it, while the script directory
    // around it still exists.
    RemoveDirectoryA(dir.file("sub").c_str());
}

// Mended: an output directory that cannot be made on a read-only volume was reported as
// "(error 5)". Wine maps Linux's /sys, where nothing may be made, to Z:\sys.
TEST(Session, SaysWhenTheOutputDirectoryCannotBeMadeOnAReadOnlyPlace) {
    const std::string out = "Z:\\sys\\kernel\\kvodbg-out-" + std::to_string(GetCurrentProcessId());
    // The place is tried with the same call first. If the directory can be made, this system has
    // no read-only place under that name, and the test is skipped, after taking away what it just
    // made, instead of failing for a reason that lies outside the debugger.
    if (CreateDirectoryA(out.c_str(), nullptr)) {
        RemoveDirectoryA(out.c_str());
        GTEST_SKIP() << out << " can be made here: no read-only place to try";
    }
    // Read at once: another system call in between could replace the error code, and the decision
    // below depends on it.
    const DWORD code = GetLastError();
    // The message under test belongs to these two codes. A different one, such as that of a drive
    // or path that does not exist, leads to a different report, so the test would be checking the
    // wrong thing.
    if (code != ERROR_ACCESS_DENIED && code != ERROR_WRITE_PROTECT)
        GTEST_SKIP() << out << " fails with error " << code << ", not as a read-only place";
    ScriptDirectory dir(Files{{"ok.as", "mes 1\n"}});
    ProgramRun run(kvodbg(dir.file("ok.as"), " --out " + quoted(out)), "run\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 1u);
    EXPECT_TRUE(linesInOrder(
        run.output(), {R"(kvodbg: .+ could not be instrumented: cannot create the output )"
                       R"(directory Z:\\sys\\kernel\\kvodbg-out-\d+: nothing may be written there )"
                       R"(\(a read-only volume, or no permission\))"}));
}

// Mended: given COM1 or NUL as the main script, kvodbg said that its outputs could not be
// written. The system makes each of these names a device path, \\.\NAME.
TEST(Session, SaysThatADeviceIsNoScript) {
    // The names go onto the command line bare, without the script directory the other tests put in
    // front, because it is the plain name that the system turns into a device. aux.as is among
    // them to show that an extension does not make such a name a file. No name needs quoting, as
    // none holds a blank.
    for (const char* name : {"COM1", "NUL", "aux.as", "CON"}) {
        ProgramRun run(quoted(programDirectory() + "kvodbg.exe") + " " + name, "run\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 1u) << name;
        EXPECT_TRUE(linesInOrder(run.output(),
                                 {R"(kvodbg: .+ could not be instrumented: it names a device, )"
                                  R"(not a file)"}))
            << name;
    }
}

// Starts a program of the Unix side (Wine starts one like any other) with the Unix paths of
// the given Windows paths as its arguments. Its process handle does not tell when it ends:
// the caller waits for what the program does.
bool runUnix(const char* program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& paths) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    using UnixName = char*(CDECL*)(const wchar_t*);
    using DosName = wchar_t*(CDECL*)(const char*);
    // These two functions are exported by Wine's kernel32 and not by that of Windows, so they are
    // looked up at run time; linked directly, the test program would not start on Windows. The
    // detour through void* keeps compilers quiet about a cast between unlike function types.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    const auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (unixName == nullptr || dosName == nullptr) return false; // not under Wine
    // The program's Unix path has to become a Windows path before CreateProcessA can take it. The
    // string comes from the process heap and belongs to the caller, as does the one unixName
    // returns below.
    wchar_t* dosProgram = dosName(program);
    if (dosProgram == nullptr) return false;
    char programPath[MAX_PATH];
    const bool converted =
        WideCharToMultiByte(CP_ACP, 0, dosProgram, -1, programPath, MAX_PATH, nullptr, nullptr) > 0;
    // Freed before the conversion's result is looked at, so that the early return on a failed
    // conversion does not leak it.
    HeapFree(GetProcessHeap(), 0, dosProgram);
    if (!converted) return false;
    std::string line = quoted(programPath);
    // Arguments are added as they are, which suits options like -s; paths are quoted below, since
    // a temporary directory's name may hold blanks. All arguments come before the paths on the
    // line.
    for (const std::string& argument : arguments)
        line += " " + argument;
    for (const std::string& path : paths) {
        wchar_t wide[MAX_PATH];
        // Stops at the first path that does not fit or convert: running the program with a part of
        // its paths would make it do something else, such as a link in the wrong place.
        if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return false;
        char* name = unixName(wide);
        if (name == nullptr) return false;
        line += " " + quoted(name);
        HeapFree(GetProcessHeap(), 0, name);
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The command line is passed as a writable buffer, since CreateProcess takes a pointer to text
    // it may change; c_str() would not do. true means that the program was started, not that it
    // has done its work.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

// A symbolic link to a directory, made by the system where it makes them, else (Wine
// answers CreateSymbolicLinkA without making one) by the Unix side's ln.
class DirectoryLink {
  public:
    // The constructor reports nothing: whether a link exists afterwards is for the caller to ask
    // with made(). The condition goes from left to right, so ln is tried if the system's call
    // fails or if it claims success and no link appeared. ln takes the target before the link, the
    // reverse of CreateSymbolicLinkA. As the end of ln cannot be waited for, the appearance of the
    // link is.
    DirectoryLink(const std::string& link, const std::string& target) : link_(link) {
        if ((!CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
             !made()) &&
            runUnix("/bin/ln", {"-s"}, {target, link}))
            waitUntil([this] { return made(); });
    }
    // RemoveDirectoryA on a link to a directory removes the link and leaves the target with its
    // files. rm is the second way, taken if that failed and the link is still there; it is given
    // no option, so it would refuse a real directory. The wait keeps the folder around the link
    // from being cleared while rm is still at work.
    ~DirectoryLink() {
        if (!RemoveDirectoryA(link_.c_str()) && made() && runUnix("/bin/rm", {}, {link_}))
            waitUntil([this] { return !made(); });
    }
    bool made() const { return GetFileAttributesA(link_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  private:
    std::string link_;
};

TEST(Session, RefusesAnOutputDirectoryThatHoldsTheScriptsFiles) {
    // The copies NNN.as would overwrite sources named so (000.as is the main script here).
    ScriptDirectory common(Files{{"lib.as", "mes 2\n"}});
    // The main script bears the very name its own copy would get as file 0. If the check failed,
    // the session would write over the source it is reading, so the test looks at the content
    // afterwards and not just at the message.
    ScriptDirectory dir(Files{{"000.as", "mes 1\n#include \"lib.as\"\n"}});
    const std::string commonDir = common.file("").substr(0, common.file("").size() - 1);
    const std::string scriptDir = dir.file("").substr(0, dir.file("").size() - 1);
    // Mended: a link to either folder was taken for a folder of its own, and the outputs
    // landed beside the sources; directories are compared as the folders they are.
    ScriptDirectory links(Files{});
    // Both links are declared after the directory that holds them, and C++ destroys in the reverse
    // order: the links go first and their folder after them. In the other order the folder would
    // be cleared while it still held links to the sources.
    DirectoryLink toScript(links.file("to-script"), scriptDir);
    DirectoryLink toCommon(links.file("to-common"), commonDir);
    ASSERT_TRUE(toScript.made() && toCommon.made()) << "no directory links could be made";
    // The two folders by their own names and again through a link. A comparison of path texts
    // would catch the first two and miss the others.
    const std::string dirs[] = {scriptDir, commonDir, links.file("to-script"),
                                links.file("to-common")};
    for (const std::string& out : dirs) {
        ProgramRun run(
            kvodbg(dir.file("000.as"), " --common " + quoted(commonDir) + " --out " + quoted(out)),
            "run\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 1u) << out;
        EXPECT_TRUE(linesInOrder(
            run.output(),
            {R"(kvodbg: the output directory .+ holds .*the script's .*files: give --out a directory of its own)"}))
            << out;
        std::string content;
        // Opened in binary mode so that the newlines are compared byte for byte. The expected text
        // has 24 bytes and up to 64 are read, so a file that had grown would be noticed as well as
        // one that had been replaced.
        FILE* f = fopen(dir.file("000.as").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[64] = {};
        content.assign(buffer, fread(buffer, 1, sizeof buffer, f));
        fclose(f);
        EXPECT_EQ(content, "mes 1\n#include \"lib.as\"\n") << out;
    }
}

TEST(Session, SaysWhichOutputWouldOverwriteAnIncludedFile) {
    // --out is a folder of its own, yet an include line names a file in it: 001.as, the
    // copy the include itself would get. The encoder refuses to create that output.
    ScriptDirectory common(Files{});
    // In the C++ text the doubled backslash stands for one, so the include names out\001.as. It is
    // the first file included and gets index 1, and the copy made for index 1 is 001.as in the
    // output directory: source and output are the same file.
    ScriptDirectory dir(Files{{"main.as", "mes 1\n#include \"out\\001.as\"\n"}});
    struct {
        const char* what;
        // Kept with its trailing separator, as file("") gives it, so that "out" can be appended
        // directly.
        std::string folder; // where out\001.as is
    } cases[] = {
        {"beside the script", dir.file("")},
        {"in the common folder", common.file("")},
    };
    for (const auto& c : cases) {
        // The same folder is the include's directory and the --out of the session. Neither the
        // script's folder nor the common one is itself the output directory, so the simpler
        // refusal for those does not apply, and the clash shows up at the one file.
        const std::string out = c.folder + "out";
        ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr)) << c.what;
        const std::string included = out + "\\001.as";
        FILE* f = fopen(included.c_str(), "wb");
        ASSERT_NE(f, nullptr) << c.what;
        fputs("mes 2\n", f);
        fclose(f);
        const std::string commonDir = common.file("").substr(0, common.file("").size() - 1);
        ProgramRun run(
            kvodbg(dir.file("main.as"), " --common " + quoted(commonDir) + " --out " + quoted(out)),
            "run\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 1u) << c.what;
        EXPECT_TRUE(linesInOrder(
            run.output(),
            {R"(kvodbg: .+main\.as could not be instrumented: its output .+\\out\\001\.as would )"
             R"(overwrite .+ \("out\\001\.as"\), a file of the script: give --out .+)"}))
            << c.what << "\n"
            << run.output();
        f = fopen(included.c_str(), "rb");
        char buffer[16] = {};
        // A file that is gone gives a length of 0 and so an empty text, which fails the comparison
        // below with a message instead of crashing on a null stream.
        const size_t read = f ? fread(buffer, 1, sizeof buffer, f) : 0;
        if (f) fclose(f);
        EXPECT_EQ(std::string(buffer, read), "mes 2\n") << c.what << ": the include was touched";
        DeleteFileA(included.c_str());
        // Files that the session may have written before it came to the refused one. Some of them
        // may not exist, so the results are not looked at.
        for (const char* other : {"\\000.ds", "\\000.as", "\\001.ds", "\\list.txt"})
            DeleteFileA((out + other).c_str());
        // Removing succeeds for an empty directory alone, so this also checks that the refused
        // session left nothing beyond the names deleted above.
        EXPECT_TRUE(RemoveDirectoryA(out.c_str())) << c.what << ": " << out << " holds more";
    }
}

TEST(Session, RemovesTheOutputDirectoriesOfSessionsThatAreGone) {
    // A process that has ended: a host run without arguments stops at once.
    std::string line = quoted(programDirectory() + "kvorun.exe");
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION gone{};
    // A real process that has ended provides an id that stands for a session that is gone. Its
    // handle stays open until the end of the test: Windows does not give an id to a new process
    // while a handle to the old one is open, so the stale directory cannot seem to belong to a
    // live process by chance.
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &gone));
    ASSERT_EQ(WaitForSingleObject(gone.hProcess, kPatienceMs), WAIT_OBJECT_0);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The directory's name carries the id of the session's process, and that is what the debugger
    // has to go by. The first name uses the id of the process that has ended, the second that of
    // this test, which is certainly running. GetTempPathA returns a path that ends in a backslash,
    // so the name follows directly.
    const std::string stale =
        std::string(temp) + "kvodbg-" + std::to_string(gone.dwProcessId) + "-1-1";
    const std::string alive =
        std::string(temp) + "kvodbg-" + std::to_string(GetCurrentProcessId()) + "-1-1";
    // A file is put into both, because a session that died leaves outputs behind: the directory
    // cannot be removed unless its content is deleted first.
    for (const std::string& d : {stale, alive}) {
        CreateDirectoryA(d.c_str(), nullptr);
        FILE* f = fopen((d + "\\000.ds").c_str(), "wb");
        ASSERT_NE(f, nullptr) << d;
        fclose(f);
    }
    ScriptDirectory dir(Files{{"main.as", "mes 1\n"}});
    // The commands hold no run, so the old directories are cleared by a session that does not even
    // start its script.
    ProgramRun run(kvodbg(dir.file("main.as")), "quit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_EQ(GetFileAttributesA(stale.c_str()), INVALID_FILE_ATTRIBUTES) << stale;
    EXPECT_NE(GetFileAttributesA(alive.c_str()), INVALID_FILE_ATTRIBUTES) << alive;
    // The test clears up both names. For the stale one there is nothing left to delete when the
    // session did its work; the calls then fail without effect.
    DeleteFileA((alive + "\\000.ds").c_str());
    RemoveDirectoryA(alive.c_str());
    DeleteFileA((stale + "\\000.ds").c_str());
    RemoveDirectoryA(stale.c_str());
    CloseHandle(gone.hProcess);
    CloseHandle(gone.hThread);
}

// ---- kvorun on its own ------------------------------------------------------------------

std::string kvorun(const std::string& script) {
    // The host by itself, without a debugger: its exit code and its output reach the test
    // directly, with nothing translated to the names of the sources.
    return quoted(programDirectory() + "kvorun.exe") + " " + quoted(script);
}

// next runs a gosub's subroutine through and finish runs to its return, by the adapter's
// rule (kvodbg/session/stepping.h); a step into a subroutine lands on its first statement,
// past the label's line; a breakpoint on the way stops a next (and names the stop); finish
// in the main level is refused.
TEST(Session, NextAndFinishStepOverAndOutOfASubroutine) {
    std::string main = kMainWithGosub;
    // Three passes instead of two, so that the gosub can be met once with next, once with step and
    // finish, and once with a breakpoint inside. cnt is 0, 1 and 2, which makes the total 1 + 2 +
    // 3 = 6, the "total 6" expected near the end. Both texts are 8 characters long, and the line
    // numbers stay as they are.
    main.replace(main.find("repeat 2"), 8, "repeat 3");
    ScriptDirectory dir(Files{{"main.as", main}, {"sub.as", kSubWithLabel}});
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:3\n"
                                                "run\n"
                                                "next\n"   // over the gosub
                                                "next\n"   // loop: back to the gosub
                                                "step\n"   // into *add: total += ...
                                                "finish\n" // back after the return
                                                "break sub.as:3\n"
                                                "next\n" // back to the gosub
                                                "next\n" // stops in it, at 3
                                                "delete 1 2\n"
                                                "finish\n"   // after the return: line 4
                                                "next\n"     // mes
                                                "finish\n"   // in the main level: refused
                                                "continue\n" // to the end
                                                "where\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(Breakpoint 1, main\.as:3: gosub \*add)",
                                               R"(\(kvodbg\) next)",
                                               R"(stopped at main\.as:4: loop)",
                                               R"(\(kvodbg\) next)",
                                               R"(Breakpoint 1, main\.as:3: gosub \*add)",
                                               R"(\(kvodbg\) step)",
                                               R"(stopped at sub\.as:2: total \+= cnt \+ 1)",
                                               R"(\(kvodbg\) finish)",
                                               R"(run till exit from #0  \*add at sub\.as:2: .*)",
                                               R"(stopped at main\.as:4: loop)",
                                               R"(\(kvodbg\) break sub\.as:3)",
                                               R"(\(kvodbg\) next)",
                                               R"(Breakpoint 1, main\.as:3: gosub \*add)",
                                               R"(\(kvodbg\) next)",
                                               R"(Breakpoint 2, sub\.as:3: return)",
                                               R"(deleted breakpoint 2)",
                                               R"(\(kvodbg\) finish)",
                                               R"(stopped at main\.as:4: loop)",
                                               R"(\(kvodbg\) next)",
                                               R"(stopped at main\.as:5: .*)",
                                               R"(\(kvodbg\) finish)",
                                               R"("finish" not meaningful in the outermost .*)",
                                               R"(\(kvodbg\) continue)",
                                               R"(total 6)",
                                               R"(the script has ended)",
                                           }));
    // The label's line must not show up as a stop after a step or a next. Extra lines pass
    // linesInOrder unseen, so the whole output is searched.
    EXPECT_EQ(run.output().find("sub.as:1"), std::string::npos) << "no stop at the label";
}

// From a command file delete without numbers deletes all at once (at a terminal it asks
// first); a script that has ended starts again with its breakpoints, in a fresh channel.
TEST(Session, DeleteAllAndRunAgainAfterTheEnd) {
    ScriptDirectory dir(Files{{"main.as", "mes 1\nmes 2\nmes 3\n"}});
    // The breakpoint set after the delete gets number 3, as numbers 1 and 2 are not used again. It
    // is hit once in either run, and the table in the second run says 1 time and not 2: the count
    // starts again with the script. The bare 1, 2 and 3 in the expected lines are what the script
    // prints.
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:1\n"
                                                "break main.as:2\n"
                                                "delete\n"
                                                "info breakpoints\n"
                                                "break main.as:2\n"
                                                "run\n"
                                                "continue\n"
                                                "run\n"
                                                "where\n"
                                                "info breakpoints\n"
                                                "continue\n"
                                                "where\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    const std::string output = run.output();
    EXPECT_TRUE(linesInOrder(output, {
                                         R"(\(kvodbg\) delete)",
                                         R"(deleted all breakpoints)",
                                         R"(no breakpoints)",
                                         R"(Breakpoint 3 at main\.as:2: mes 2)",
                                         R"(Breakpoint 3, main\.as:2: mes 2)",
                                         R"(the script has ended)",
                                         R"(\(kvodbg\) run)",
                                         R"(started main\.as)",
                                         R"(1)",
                                         R"(Breakpoint 3, main\.as:2: mes 2)",
                                         R"(\(kvodbg\) where)",
                                         R"(main\.as:2: mes 2)",
                                         R"(3       breakpoint     keep y   main\.as:2: mes 2)",
                                         R"(        breakpoint already hit 1 time)", // in this run
                                         R"(2)",
                                         R"(3)",
                                         R"(the script has ended)",
                                     }));
    // Starting the script a second time must not leave a directory behind either; the first report
    // of the name is the one looked up.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex(R"(instrumented main\.as into (.+)\n)")));
    EXPECT_EQ(GetFileAttributesA(m[1].str().c_str()), INVALID_FILE_ATTRIBUTES)
        << m[1].str() << " is still there";
}

// list shows ten lines: the script's first before the start, around where it stands after a
// stop, around a line asked for (> marks it, => the line where the script stands), and
// otherwise on from where the last list ended; break LINE is in the file list looks at.
TEST(Session, ListGoesOnAndMarksTheCurrentLineApartFromTheRequestedOne) {
    std::string main;
    for (int i = 1; i <= 25; ++i)
        main += "mes " + std::to_string(i) + "\n";
    ScriptDirectory dir(Files{{"main.as", main}});
    ProgramRun run(kvodbg(dir.file("main.as")), "list\nlist\nbreak 15\nrun\nlist\nlist\nlist\n"
                                                "list 3\nlist main.as:20\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    const std::string output = run.output();
    const std::vector<std::string> expected = {
        R"(\(kvodbg\) list)",
        R"(     1  mes 1)",
        R"(    10  mes 10)",
        R"(\(kvodbg\) list)",
        R"(    11  mes 11)",
        R"(    20  mes 20)",
        R"(Breakpoint 1 at main\.as:15: mes 15)",
        R"(Breakpoint 1, main\.as:15: mes 15)",
        R"(\(kvodbg\) list)",
        R"(    10  mes 10)",
        R"(=>  15  mes 15)",
        R"(    19  mes 19)",
        R"(\(kvodbg\) list)",
        R"(    20  mes 20)",
        R"(    25  mes 25)",
        R"(\(kvodbg\) list)",
        R"(line 26 is past the end: main\.as has 25 lines)",
        R"(\(kvodbg\) list 3)",
        R"(     2  mes 2)",
        R"( >   3  mes 3)",
        R"(    10  mes 10)",
        R"(\(kvodbg\) list main\.as:20)",
        R"(=>  15  mes 15)",
        R"( >  20  mes 20)",
        R"(    24  mes 24)",
    };
    EXPECT_TRUE(linesInOrder(output, expected));
    EXPECT_NE(output.find("    10  mes 10\n(kvodbg) list\n    11  mes 11\n"), std::string::npos)
        << "the first list is ten lines, the next one goes on after them";
}

// A file name with blanks, typed with or without quotes.
TEST(Session, FileNamesWithBlanks) {
    ScriptDirectory dir(Files{{"my main.as", "mes 1\n#include \"my util.as\"\n"},
                              {"my util.as", "mes 2\nmes 3\n"}});
    ProgramRun run(kvodbg(dir.file("my main.as")),
                   "break my util.as:2\nbreak \"my util.as\":2\nb \"my main.as:1\"\nrun\n"
                   "continue\nlist \"my util.as\":1\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(  file 1: my util\.as)",
                                               R"(Breakpoint 1 at my util\.as:2: mes 3)",
                                               R"(breakpoint 1 is already at my util\.as:2)",
                                               R"(Breakpoint 2 at my main\.as:1: mes 1)",
                                               R"(Breakpoint 2, my main\.as:1: mes 1)",
                                               R"(Breakpoint 1, my util\.as:2: mes 3)",
                                               R"( >   1  mes 2)",
                                               R"(=>   2  mes 3)",
                                           }));
}

// A word beyond ASCII that the system's code page holds, in that code page and in UTF-8;
// false when it holds none of those tried.
bool wordBeyondAscii(std::string& ansi, std::string& utf8) {
    // One word with a Latin letter, one in Japanese and one in Cyrillic, so that code pages of
    // quite different regions find one they can write.
    const wchar_t* candidates[] = {L"caf\u00e9", L"\u65e5\u672c", L"\u0436\u0443\u043a"};
    for (const wchar_t* wide : candidates) {
        char a[64], u[64];
        // Set by the conversion when a character is missing from the code page and a substitute
        // was written in its place. Such a word would no longer be the same text, so it is passed
        // over.
        BOOL lost = FALSE;
        const int na = WideCharToMultiByte(CP_ACP, 0, wide, -1, a, sizeof a, nullptr, &lost);
        const int nu = WideCharToMultiByte(CP_UTF8, 0, wide, -1, u, sizeof u, nullptr, nullptr);
        // The two forms also have to differ. Where the system's code page is UTF-8 itself they
        // would be equal, and a test could not tell a converted text from one passed through
        // unchanged.
        if (na > 0 && nu > 0 && !lost && std::string(a) != std::string(u)) {
            ansi = a;
            utf8 = u;
            return true;
        }
    }
    return false;
}

// With --encoding the user's commands and kvodbg's reports, the host's output too, are in
// the terminal's character set while names and text stay in the system's code page.
TEST(Session, ReadsAndWritesTheTerminalsCharacterSet) {
    // A name and a text in the system's code page, from letters it holds.
    std::string ansi, utf8;
    wordBeyondAscii(ansi, utf8);
    // Nothing is written to either string when no candidate fits, so an empty one stands for the
    // false that wordBeyondAscii returned.
    if (ansi.empty()) GTEST_SKIP() << "no such letters in code page " << GetACP();
    ScriptDirectory dir(Files{{ansi + ".as", "mes \"" + ansi + "\"\nmes 2\n"}});
    // The script's name goes to the command line in the system's code page, as a file name must,
    // while the command in the input spells the same name in UTF-8. The breakpoint is found only
    // if the session converts what it reads.
    ProgramRun run(kvodbg(dir.file(ansi + ".as"), " --encoding UTF-8"),
                   "break " + utf8 + ".as:2\nrun\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               "  file 0: " + utf8 + "\\.as",
                                               "Breakpoint 1 at " + utf8 + "\\.as:2: mes 2",
                                               utf8,
                                               "Breakpoint 1, " + utf8 + "\\.as:2: mes 2",
                                           }));
    // The converted lines could be there and the unconverted ones beside them; the search for the
    // code page's bytes in the whole output rules that out.
    EXPECT_EQ(run.output().find(ansi), std::string::npos) << "no text in the code page";
}

TEST(Session, HelpAndVersionGoToStandardOutputAndAnUnknownOptionIsNamed) {
    struct Case {
        const char* arguments;
        DWORD exitCode;
        const char* pattern;
    } cases[] = {
        {"--help", 0, R"(^usage: kvodbg \[--out DIR\])"},
        {"--version", 0, R"(^kvodbg \d+\.\d+ )"},
        {"--frobnicate main.as", 2, R"(^kvodbg: unknown option '--frobnicate'\nusage: )"},
        {"--encoding klingon main.as", 2, R"(^kvodbg: unknown character set 'klingon')"},
    };
    // Where an error is expected the redirection is written 2>&1 1>NUL, and the order counts:
    // standard error is first sent to where standard output goes, the pipe, and standard output is
    // then turned to NUL. The pipe thus carries the error text alone. The other way round both
    // would end in NUL. Code 2 is for a wrong command line, apart from the 1 of a script that
    // cannot be instrumented.
    for (const Case& c : cases) {
        // Standard output alone reaches the pipe: standard error goes to NUL.
        ProgramRun run("cmd /c " + quoted(programDirectory() + "kvodbg.exe") + " " + c.arguments +
                           (c.exitCode ? " 2>&1 1>NUL" : " 2>NUL"),
                       "");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), c.exitCode) << c.arguments;
        // The patterns may span lines, as the one with usage after the unknown option does, so the
        // output is searched as one text. The ^ in front still ties the match to a line's start.
        EXPECT_TRUE(std::regex_search(run.output(), std::regex(c.pattern))) << run.output();
    }
}

// ---- The script's values, asked of the host while it is paused ----------------------------

// Globals, two loops, three gosub levels, and two subroutines that jump with goto where the
// script's text cannot follow them.
const char kValues[] = "spins = 0\n"                              // 1
                       "total = 0\n"                              // 2
                       "flag = 0\n"                               // 3
                       "repeat 2\n"                               // 4
                       "\trepeat 3\n"                             // 5
                       "\t\tspins += 1\n"                         // 6
                       "\tloop\n"                                 // 7
                       "loop\n"                                   // 8
                       "gosub *outer\n"                           // 9
                       "mes \"total = \" + total\n"               // 10
                       "gosub *choose\n"                          // 11
                       "mes \"after choose\"\n"                   // 12
                       "gosub *leave\n"                           // 13
                       "mes \"after leave\"\n"                    // 14
                       "end\n"                                    // 15
                       "*outer\n"                                 // 16
                       "\tgosub *middle\n"                        // 17
                       "\treturn\n"                               // 18
                       "*middle\n"                                // 19
                       "\tgosub *inner\n"                         // 20
                       "\treturn\n"                               // 21
                       "*inner\n"                                 // 22
                       "\ttotal = spins * 2\n"                    // 23
                       "\tmes \"inner \" + total\n"               // 24
                       "\treturn\n"                               // 25
                       "*choose\n"                                // 26
                       "\tif flag : return : else : goto *more\n" // 27
                       "\tmes \"never\"\n"                        // 28
                       "*more\n"                                  // 29
                       "\tmes \"more\"\n"                         // 30
                       "\treturn\n"                               // 31
                       "*leave\n"                                 // 32
                       "\tgoto *shared\n"                         // 33
                       "*shared\n"                                // 34
                       "\tmes \"shared\"\n"                       // 35
                       "\treturn\n";                              // 36

// One session of kValues with these commands, to the end of its input: what it wrote.
std::string valuesSession(const std::string& commands) {
    ScriptDirectory dir(Files{{"values.as", kValues}});
    ProgramRun run(kvodbg(dir.file("values.as")), commands);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string. The test that called goes on with whatever was written, and
    // its own comparison then fails and prints it.
    EXPECT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    return run.output();
}

// ---- gdb's forms: the breakpoints' table, counts, until, the gosub levels, run and kill ----

const char kCounts[] = "; counts\n"             // 1
                       "n = 0\n"                // 2
                       "repeat 4\n"             // 3
                       "\tn += 1\n"             // 4
                       "\tgosub *twice\n"       // 5
                       "loop\n"                 // 6
                       "mes \"n = \" + n\n"     // 7
                       "#include \"tail.as\"\n" // 8
                       "end\n"                  // 9
                       "*twice\n"               // 10
                       "\tm = n * 2\n"          // 11
                       "\treturn\n";            // 12

// A breakpoint on a line that runs nothing moves to the next that does and says so; a
// temporary one goes at its stop; a disabled one keeps its place without stopping; a
// breakpoint is named at its stop, counts its hits, and continue N passes it N-1 times.
TEST(Session, TheBreakpointsAsGdbKeepsThem) {
    ScriptDirectory dir(Files{{"main.as", kCounts}, {"tail.as", "mes \"tail\"\n; the end\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "break 1\n"
                                                "tbreak main.as:11\n"
                                                "break 4 if n == 2\n"
                                                "break 8\n"
                                                "break tail.as:2\n"
                                                "disable 3\n"
                                                "info breakpoints\n"
                                                "run\n"
                                                "continue\n"
                                                "enable 3\n"
                                                "condition 3\n"
                                                "continue\n"
                                                "continue 2\n"
                                                "info breakpoints\n"
                                                "delete 3\n"
                                                "continue\n"
                                                "continue\n"
                                                "where\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    const std::string output = run.output();
    EXPECT_TRUE(linesInOrder(
        output, {
                    R"(Breakpoint 1 at main\.as:2 \(moved from line 1\): n = 0)",
                    R"(Temporary breakpoint 2 at main\.as:11: m = n \* 2)",
                    R"(Breakpoint 3 at main\.as:4: n \+= 1)",
                    R"(  stop only if n == 2)",
                    R"(Breakpoint 4 at main\.as:9 \(moved from line 8\): end)", // an include
                    R"(no line at or after tail\.as:2 runs)",
                    R"(breakpoint 3 disabled)",
                    R"(\(kvodbg\) info breakpoints)",
                    R"(Num     Type           Disp Enb What)",
                    R"(1       breakpoint     keep y   main\.as:2: n = 0)",
                    R"(2       breakpoint     del  y   main\.as:11: m = n \* 2)",
                    R"(3       breakpoint     keep n   main\.as:4: n \+= 1)",
                    R"(        stop only if n == 2)",
                    R"(4       breakpoint     keep y   main\.as:9: end)",
                    R"(\(kvodbg\) run)",
                    R"(Breakpoint 1, main\.as:2: n = 0)",
                    R"(\(kvodbg\) continue)",
                    R"(Temporary breakpoint 2, main\.as:11: m = n \* 2)",
                    R"(breakpoint 3 enabled)",
                    R"(breakpoint 3 now stops at every hit)",
                    R"(\(kvodbg\) continue)",
                    R"(Breakpoint 3, main\.as:4: n \+= 1)", // the second pass
                    R"(\(kvodbg\) continue 2)",
                    R"(will pass breakpoint 3 1 more time)",
                    R"(Breakpoint 3, main\.as:4: n \+= 1)", // the fourth
                    R"(\(kvodbg\) info breakpoints)",
                    R"(1       breakpoint     keep y   main\.as:2: n = 0)",
                    R"(        breakpoint already hit 1 time)",
                    R"(3       breakpoint     keep y   main\.as:4: n \+= 1)",
                    R"(        breakpoint already hit 3 times)",
                    R"(4       breakpoint     keep y   main\.as:9: end)",
                    R"(\(kvodbg\) continue)",
                    R"(n = 4)",
                    R"(tail)",
                    R"(Breakpoint 4, main\.as:9: end)",
                    R"(the script has ended)",
                }));
    // The temporary breakpoint stopped once and is gone from the table.
    EXPECT_EQ(output.find("Temporary breakpoint 2,"), output.rfind("Temporary breakpoint 2,"));
    // The row of breakpoint 2 stands in the first table and must be missing from the second, so
    // its text occurs once.
    EXPECT_EQ(output.find("2       breakpoint"), output.rfind("2       breakpoint")) << output;
}

// step N and next N take N steps and stop once; until runs a loop out and goes over a
// gosub; until LINE stops there; the gosub levels are selected with frame, up and down,
// and finish runs out of the one selected.
TEST(Session, CountedStepsUntilAndTheGosubLevels) {
    const std::string output = [] {
        ScriptDirectory dir(Files{{"values.as", kValues}});
        ProgramRun run(kvodbg(dir.file("values.as")), "break values.as:7\n"
                                                      "run\n"
                                                      "delete 1\n"
                                                      "until\n"
                                                      "print spins\n"
                                                      "until\n"
                                                      "print spins\n"
                                                      "step 3\n"
                                                      "bt\n"
                                                      "up\n"
                                                      "info frame\n"
                                                      "list\n"
                                                      "down\n"
                                                      "frame 2\n"
                                                      "finish\n"
                                                      "next 2\n"
                                                      "until 14\n"
                                                      "where\n");
        EXPECT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u);
        return run.output();
    }();
    EXPECT_TRUE(linesInOrder(
        output, {
                    R"(Breakpoint 1, values\.as:7: loop)",
                    R"(\(kvodbg\) until)",
                    R"(stopped at values\.as:8: loop)", // the inner loop ran out
                    R"(spins = 3)",
                    R"(\(kvodbg\) until)",
                    R"(stopped at values\.as:9: gosub \*outer)", // and the outer one
                    R"(spins = 6)",
                    R"(\(kvodbg\) step 3)",
                    R"(stopped at values\.as:23: total = spins \* 2)", // three labels passed
                    R"(\(kvodbg\) bt)",
                    R"(#3  main at values\.as:9: gosub \*outer)",
                    R"(\(kvodbg\) up)",
                    R"(#1  \*middle at values\.as:20: gosub \*inner)",
                    R"(\(kvodbg\) info frame)",
                    R"(gosub level 1: \*middle at values\.as:20: gosub \*inner)",
                    R"( called by #2  \*outer at values\.as:17: gosub \*middle)",
                    R"( caller of #0  \*inner at values\.as:23: total = spins \* 2)",
                    R"( 3 gosub levels open at this stop)",
                    R"(\(kvodbg\) list)", // around the selected level's line
                    R"(    15  end)",
                    R"(    20  	gosub \*inner)",
                    R"(=>  23  	total = spins \* 2)",
                    R"(    24  	mes "inner " \+ total)",
                    R"(\(kvodbg\) down)",
                    R"(#0  \*inner at values\.as:23: total = spins \* 2)",
                    R"(\(kvodbg\) frame 2)",
                    R"(#2  \*outer at values\.as:17: gosub \*middle)",
                    R"(\(kvodbg\) finish)",
                    R"(run till exit from #2  \*outer at values\.as:17: gosub \*middle)",
                    R"(inner 12)",
                    R"(stopped at values\.as:10: mes "total = " \+ total)",
                    R"(\(kvodbg\) next 2)",
                    R"(total = 12)",
                    R"(more)", // the gosub run through
                    R"(stopped at values\.as:12: mes "after choose")",
                    R"(\(kvodbg\) until 14)",
                    R"(after choose)",
                    R"(shared)",
                    R"(stopped at values\.as:14: mes "after leave")",
                }));
    EXPECT_EQ(output.find("stopped at values.as:16"), std::string::npos) << "no label stop";
}

// run while the script runs or is paused starts it again (from a command file the question
// is answered yes); kill ends it and keeps the breakpoints for the next run.
TEST(Session, RunAgainAndKill) {
    const std::string hostName = "kvorun_kill_" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string host = programDirectory() + hostName;
    ASSERT_TRUE(CopyFileA((programDirectory() + "kvorun.exe").c_str(), host.c_str(), FALSE));
    {
        ScriptDirectory dir(Files{{"main.as", "mes 1\nmes 2\nmes 3\n"}});
        // The input stays open after kill. The host's end has to be seen while the debugger still
        // lives, since the end of the whole session would take the host with it and hide a kill
        // that did nothing.
        ProgramRun run(kvodbg(dir.file("main.as"), " --host " + quoted(host)),
                       "break main.as:2\nrun\nrun\nkill\n", true);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor(R"(the script is killed)")) << run.output();
        // Counts the copy under this test's own name, so that hosts of other sessions do not
        // matter. Polled, because the message can be read a moment before the process has left the
        // system's list.
        EXPECT_TRUE(waitUntil([&] { return countProcesses(hostName.c_str()) == 0; }))
            << "the killed host still runs";
        // After the kill continue has nothing to continue, the breakpoint is still in the table,
        // and run starts a new host that stops at it again.
        run.send("continue\ninfo breakpoints\nrun\ncontinue\nwhere\n");
        run.endInput();
        EXPECT_EQ(run.finish(), 0u);
        EXPECT_TRUE(linesInOrder(
            run.output(),
            {
                R"(Breakpoint 1, main\.as:2: mes 2)",
                R"(\(kvodbg\) run)",
                R"(the script has been started already: start it from the beginning\? )"
                R"(\(y or n\) \[answered y: the commands come from a file\])",
                R"(started main\.as)",
                R"(1)",
                R"(Breakpoint 1, main\.as:2: mes 2)",
                R"(\(kvodbg\) kill)",
                R"(kill the script\? \(y or n\) \[answered y: the commands come from a file\])",
                R"(the script is killed \(run starts it again\))",
                R"(\(kvodbg\) continue)",
                R"(the script has ended \(run starts it again\))",
                R"(1       breakpoint     keep y   main\.as:2: mes 2)",
                R"(\(kvodbg\) run)",
                R"(started main\.as)",
                R"(Breakpoint 1, main\.as:2: mes 2)",
                R"(3)",
                R"(the script has ended)",
            }));
    }
    EXPECT_TRUE(waitUntil([&] { return countProcesses(hostName.c_str()) == 0; }));
    waitUntil([&] { return DeleteFileA(host.c_str()) != 0; });
}

// A script in UTF-8 under another code page is said once, with what to do: as a warning
// when it runs, beside the failure when an include's UTF-8 name is not found. Text in the
// code page, and ASCII, are not.
TEST(Session, AUtf8ScriptIsSaidOnceWithWhatToDo) {
    // On a system whose code page is UTF-8 the host reads such a script correctly, so there is
    // nothing to warn of.
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the system's code page is UTF-8";
    const std::string note = "main\\.as is UTF-8 text, but the host reads scripts \\(and the "
                             "names they include\\) in the system's code page " +
                             std::to_string(GetACP()) + ", where characters beyond ASCII are " +
                             "others.*\\(iconv -f UTF-8 -t CP\\d+\\)";
    {
        ScriptDirectory dir(
            Files{{"main.as", "mes \"caf\xc3\xa9\"\n#include \"u.as\"\n"}, {"u.as", "mes 2\n"}});
        // The script still runs to its end: bytes beyond ASCII in a text are shown as other
        // characters but break nothing. That is why the note is a warning in this block and stands
        // beside a failure in the next.
        ProgramRun run(kvodbg(dir.file("main.as")), "run\nwhere\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u);
        EXPECT_TRUE(linesInOrder(run.output(), {"warning: " + note, R"(the script has ended)"}));
        EXPECT_EQ(run.output().find("UTF-8 text"), run.output().rfind("UTF-8 text"));
    }
    {
        // The name 部品.as, in UTF-8.
        ScriptDirectory dir(
            Files{{"main.as", "mes 1\n#include \"\xe9\x83\xa8\xe5\x93\x81.as\"\n"}});
        // The name in the include line is made of UTF-8 bytes, which the system reads as other
        // characters, so no such file is found and the exit code is 1. The note below the failure
        // explains the cause, which the failure alone does not show.
        ProgramRun run(kvodbg(dir.file("main.as")), "run\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 1u);
        EXPECT_TRUE(linesInOrder(
            run.output(), {R"(kvodbg: .*main\.as:2: the included file .*)", "note: " + note}));
    }
    // In the first text the byte 0xE9 stands before a quotation mark. In UTF-8 it would begin a
    // character of three bytes, and a quotation mark cannot continue one, so the text cannot be
    // UTF-8. The second is plain ASCII, which reads the same in both.
    for (const char* text : {"mes \"caf\xe9\"\n", "mes \"plain\"\n"}) {
        ScriptDirectory dir(Files{{"main.as", text}});
        ProgramRun run(kvodbg(dir.file("main.as")), "run\n");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u);
        EXPECT_EQ(run.output().find("UTF-8"), std::string::npos) << run.output();
    }
}

TEST(Values, AtAStopThreeGosubLevelsDeep) {
    const std::string output = valuesSession("break values.as:23\n"
                                             "run\n"
                                             "backtrace\n"
                                             "print spins * 2\n"
                                             "p \"s=\" + spins\n"
                                             "print spins +\n"
                                             "print total / 0\n"
                                             "info variables\n"
                                             "info locals\n"
                                             "set var spins = 50\n"
                                             "set var cnt = 1\n"
                                             "next\n"
                                             "print total\n"
                                             "info variables\n"
                                             "finish\n"
                                             "bt\n"
                                             "quit\n");
    EXPECT_TRUE(
        linesInOrder(output, {
                                 R"(Breakpoint 1, values\.as:23: total = spins \* 2)",
                                 R"(\(kvodbg\) backtrace)",
                                 R"(#0  \*inner at values\.as:23: total = spins \* 2)",
                                 R"(#1  \*middle at values\.as:20: gosub \*inner)",
                                 R"(#2  \*outer at values\.as:17: gosub \*middle)",
                                 R"(#3  main at values\.as:9: gosub \*outer)",
                                 R"(\(kvodbg\) print spins \* 2)",
                                 R"(spins \* 2 = 12)",
                                 R"(\(kvodbg\) p "s=" \+ spins)",
                                 R"("s=" \+ spins = "s=6")",
                                 R"(\(kvodbg\) print spins \+)",
                                 R"(expression expected)",
                                 R"(\(kvodbg\) print total / 0)",
                                 R"(division by zero)",
                                 R"(\(kvodbg\) info variables)",
                                 R"(int flag = 0)",
                                 R"(int spins = 6)",
                                 R"(int total = 0)",
                                 R"(\(kvodbg\) info locals)",
                                 R"(no local variables: the script's variables are all global .*)",
                                 R"(no repeat loop is open)",
                                 R"(\(kvodbg\) set var spins = 50)",
                                 R"(spins = 50)",
                                 R"(\(kvodbg\) set var cnt = 1)",
                                 R"(cnt cannot be assigned)",
                                 R"(\(kvodbg\) next)",
                                 R"(stopped at values\.as:24: mes "inner " \+ total)",
                                 R"(\(kvodbg\) print total)",
                                 R"(total = 100)", // the line saw the new value
                                 R"(\(kvodbg\) info variables)",
                                 R"(int spins = 50)",
                                 R"(int total = 100)",
                                 R"(\(kvodbg\) finish)",
                                 R"(inner 100)",
                                 R"(stopped at values\.as:21: return)",
                                 R"(\(kvodbg\) bt)",
                                 R"(#0  \*middle at values\.as:21: return)",
                                 R"(#1  \*outer at values\.as:17: gosub \*middle)",
                                 R"(#2  main at values\.as:9: gosub \*outer)",
                                 R"(\(kvodbg\) quit)",
                             }));
}

// Each open repeat's cnt, outermost first, where it stands.
TEST(Values, TheOpenLoopsCounters) {
    const std::string output =
        valuesSession("break values.as:6 if spins == 4\nrun\ninfo locals\ninfo variables\nquit\n");
    const std::vector<std::string> loops = {
        R"(open repeat loops, outermost first:)",
        R"(  cnt = 1 in values\.as:4: repeat 2)",
        R"(  cnt = 1 in values\.as:5: repeat 3)",
    };
    // The expected lines are put together from parts because the same three lines about the loops
    // close the answers of both info locals and info variables.
    std::vector<std::string> expected = {R"(Breakpoint 1, values\.as:6: spins \+= 1)",
                                         R"(\(kvodbg\) info locals)", R"(no local variables: .*)"};
    expected.insert(expected.end(), loops.begin(), loops.end());
    expected.insert(expected.end(), {R"(\(kvodbg\) info variables)", R"(int spins = 4)"});
    expected.insert(expected.end(), loops.begin(), loops.end());
    EXPECT_TRUE(linesInOrder(output, expected));
}

// A condition is evaluated by the host at each hit: where it does not hold the script goes
// on at once, unseen; one that cannot be evaluated stops and says why.
TEST(Values, ConditionalBreakpoints) {
    const std::string output = valuesSession("break values.as:6 if spins == 4\n"
                                             "break values.as:24 if total > 1000\n"
                                             "break values.as:30 if spins +\n"
                                             "info breakpoints\n"
                                             "run\n"
                                             "print spins\n"
                                             "continue\n"
                                             "print total\n"
                                             "continue\n"
                                             "where\n");
    EXPECT_TRUE(linesInOrder(
        output,
        {
            R"(Breakpoint 1 at values\.as:6: spins \+= 1)",
            R"(  stop only if spins == 4)",
            R"(Breakpoint 2 at values\.as:24: mes "inner " \+ total)",
            R"(  stop only if total > 1000)",
            R"(\(kvodbg\) info breakpoints)",
            R"(Num     Type           Disp Enb What)",
            R"(1       breakpoint     keep y   values\.as:6: spins \+= 1)",
            R"(        stop only if spins == 4)",
            R"(2       breakpoint     keep y   values\.as:24: mes "inner " \+ total)",
            R"(        stop only if total > 1000)",
            R"(3       breakpoint     keep y   values\.as:30: mes "more")",
            R"(        stop only if spins \+)",
            R"(Breakpoint 1, values\.as:6: spins \+= 1)",
            R"(spins = 4)", // the fifth hit, the first where it held
            R"(\(kvodbg\) continue)",
            R"(inner 12)", // line 24 ran, its condition false
            R"(total = 12)",
            R"(breakpoint 3's condition 'spins \+' cannot be evaluated: expression expected)",
            R"(Breakpoint 3, values\.as:30: mes "more")",
            R"(\(kvodbg\) print total)",
            R"(total = 12)",
            R"(the script has ended)",
        }));
    // One stop at line 6, however many hits it had.
    EXPECT_EQ(output.find("Breakpoint 1, values.as:6"), output.rfind("Breakpoint 1, values.as:6"));
    // The second breakpoint's condition was false at its one hit, so the session must show no stop
    // for it.
    EXPECT_EQ(output.find("Breakpoint 2, values.as:24"), std::string::npos) << output;
}

// Displays are shown at each stop, numbered as they were made; undisplay takes them away.
TEST(Values, DisplaysAtEachStop) {
    // The first two displays are made before the run and have no value to show yet; the third is
    // made at a stop and is shown at once. Display 7 does not exist, which must not keep display 2
    // from being deleted by the same command. Display 3 keeps its number after 2 is gone.
    const std::string output = valuesSession("display spins\n"
                                             "display total / 0\n"
                                             "break values.as:6\n"
                                             "run\n"
                                             "display \"spins=\" + spins\n"
                                             "undisplay 2 7\n"
                                             "info display\n"
                                             "continue\n"
                                             "undisplay\n"
                                             "continue\n"
                                             "display\n"
                                             "quit\n");
    EXPECT_TRUE(linesInOrder(output, {
                                         R"(\(kvodbg\) display spins)",
                                         R"(1: spins \(shown at each stop\))",
                                         R"(2: total / 0 \(shown at each stop\))",
                                         R"(Breakpoint 1, values\.as:6: spins \+= 1)",
                                         R"(1: spins = 0)",
                                         R"(2: total / 0: division by zero)",
                                         R"(\(kvodbg\) display "spins=" \+ spins)",
                                         R"(3: "spins=" \+ spins = "spins=0")",
                                         R"(\(kvodbg\) undisplay 2 7)",
                                         R"(deleted display 2)",
                                         R"(no display 7)",
                                         R"(\(kvodbg\) info display)",
                                         R"(  1: spins)",
                                         R"(  3: "spins=" \+ spins)",
                                         R"(\(kvodbg\) continue)",
                                         R"(Breakpoint 1, values\.as:6: spins \+= 1)",
                                         R"(1: spins = 1)",
                                         R"(3: "spins=" \+ spins = "spins=1")",
                                         R"(\(kvodbg\) undisplay)",
                                         R"(deleted all displays)",
                                         R"(\(kvodbg\) continue)",
                                         R"(Breakpoint 1, values\.as:6: spins \+= 1)",
                                         R"(\(kvodbg\) display)",
                                         R"(no displays)",
                                     }));
    // At the third stop spins is 2. With the displays deleted that value must appear nowhere.
    EXPECT_EQ(output.find("spins = 2"), std::string::npos) << output;
}

// next and finish follow the host's gosub levels: a goto out of a subroutine, or to a label
// that no gosub names, fools the script's text but not the levels.
TEST(Values, NextAndFinishFollowTheHostsLevels) {
    const std::string output = valuesSession("break values.as:11\n"
                                             "break values.as:35\n"
                                             "run\n"
                                             "next\n"
                                             "continue\n"
                                             "bt\n"
                                             "finish\n"
                                             "where\n");
    EXPECT_TRUE(linesInOrder(output, {
                                         R"(Breakpoint 1, values\.as:11: gosub \*choose)",
                                         R"(\(kvodbg\) next)",
                                         R"(more)",
                                         R"(stopped at values\.as:12: mes "after choose")",
                                         R"(\(kvodbg\) continue)",
                                         R"(Breakpoint 2, values\.as:35: mes "shared")",
                                         R"(\(kvodbg\) bt)",
                                         R"(#0  \*leave at values\.as:35: mes "shared")",
                                         R"(#1  main at values\.as:13: gosub \*leave)",
                                         R"(\(kvodbg\) finish)",
                                         R"(shared)",
                                         R"(stopped at values\.as:14: mes "after leave")",
                                     }));
}

// The host reports line indexes; a line of more than 1999 bytes takes two, and the levels'
// and loops' positions are the source's lines all the same.
TEST(Values, PositionsAfterALongLineAreTheSourcesLines) {
    const std::string main = ";" + std::string(3000, 'z') +
                             "\n"             // 1
                             "repeat 2\n"     // 2
                             "\tgosub *sub\n" // 3
                             "loop\n"         // 4
                             "end\n"          // 5
                             "*sub\n"         // 6
                             "\tmes cnt\n"    // 7
                             "\treturn\n";    // 8
    ScriptDirectory dir(Files{{"main.as", main}});
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:7\nrun\nbt\ninfo locals\nquit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(Breakpoint 1, main\.as:7: mes cnt)",
                                               R"(#0  \*sub at main\.as:7: mes cnt)",
                                               R"(#1  main at main\.as:3: gosub \*sub)",
                                               R"(  cnt = 0 in main\.as:2: repeat 2)",
                                           }));
}

// A host that does not inspect (kvorun told so): every value command says why, a condition
// set before the host was known goes with why and none is taken afterwards, displays say
// why once; the rest of the session goes as it always did.
TEST(Values, AHostThatDoesNotInspect) {
    // Set in this test's own process: the debugger inherits it and passes it on to the host it
    // starts.
    SetEnvironmentVariableA("KVORUN_INSPECTION", "off"); // inherited by the host
    const std::string output = valuesSession("break values.as:6 if spins == 4\n"
                                             "display spins\n"
                                             "break values.as:23\n"
                                             "run\n"
                                             "print spins\n"
                                             "set var spins = 3\n"
                                             "info variables\n"
                                             "info locals\n"
                                             "bt\n"
                                             "display total\n"
                                             "display\n"
                                             "break values.as:24 if total\n"
                                             "info breakpoints\n"
                                             "next\n"
                                             "where\n"
                                             "continue\n"
                                             "where\n");
    // Taken away again once the session has ended, as the tests share one process and a later one
    // would otherwise start its host with inspection turned off.
    SetEnvironmentVariableA("KVORUN_INSPECTION", nullptr);
    const std::string why = R"(values are not shown: the host does not answer inspection )"
                            R"(requests \(none of its windows carries the property )"
                            R"("kvodebug\.inspect"\))";
    // The breakpoint with a condition is accepted first, because no host has been asked yet, and
    // deleted at the start when the host proves unable to evaluate it. The plain breakpoint keeps
    // its number, 2, and stops as usual. A backtrace still gives the current line, which the
    // debugger knows without asking, and then the reason; it leaves the name of the level out.
    EXPECT_TRUE(linesInOrder(output, {
                                         R"(\(kvodbg\) run)",
                                         R"(breakpoint 1 \(if spins == 4\) is deleted: )" + why,
                                         R"(Breakpoint 2, values\.as:23: total = spins \* 2)",
                                         why, // for the display, once
                                         R"(\(kvodbg\) print spins)",
                                         why,
                                         R"(\(kvodbg\) set var spins = 3)",
                                         why,
                                         R"(\(kvodbg\) info variables)",
                                         why,
                                         R"(\(kvodbg\) info locals)",
                                         why,
                                         R"(\(kvodbg\) bt)",
                                         R"(#0  values\.as:23: total = spins \* 2)",
                                         why,
                                         R"(\(kvodbg\) display total)",
                                         why,
                                         R"(\(kvodbg\) display)",
                                         why,
                                         R"(\(kvodbg\) break values\.as:24 if total)",
                                         R"(no breakpoint with a condition: )" + why,
                                         R"(\(kvodbg\) info breakpoints)",
                                         R"(2       breakpoint     keep y   values\.as:23: .*)",
                                         R"(\(kvodbg\) next)",
                                         R"(stopped at values\.as:24: mes "inner " \+ total)",
                                         R"(\(kvodbg\) where)",
                                         R"(values\.as:24: mes "inner " \+ total)",
                                         R"(inner 12)",
                                         R"(the script has ended)",
                                     }));
    // Said by each command once, and for the displays at the first stop only.
    const std::regex line("(^|\n)[^\n]*values are not shown: [^\n]*");
    const auto said = std::distance(std::sregex_iterator(output.begin(), output.end(), line),
                                    std::sregex_iterator());
    // The ten are the deleted breakpoint, the displays at the first stop, print, set var, info
    // variables, info locals, bt, the two display commands, and the break with a condition. The
    // stop after next adds none, as the displays give their reason once. The regex takes whole
    // lines, so a line counts once.
    EXPECT_EQ(said, 10) << output;
    EXPECT_EQ(output.find("stop only if"), output.rfind("stop only if")) << output;
}

// Values are read while the script is paused: at a terminal a value command is refused
// while it runs (a command file waits for the stop, as for where); before the start and
// after the end there is nothing to ask.
TEST(Values, RefusedWhileTheScriptRunsAtATerminal) {
    ScriptDirectory dir(Files{{"main.as", "n = 0\n*spin\n\tn += 1\n\twait 1\n\tgoto *spin\n"}});
    // --interactive makes the session behave as at a terminal although its input is a pipe. A
    // command file would wait for the script to stop before such a command, and this endless
    // script does not stop by itself.
    ProgramRun run(kvodbg(dir.file("main.as"), " --interactive"), "run\n", true);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(R"(started main\.as)")) << run.output();
    run.send("print n\nbt\ninfo variables\ndisplay n\n");
    // The answer to display comes after those of the three commands before it, so waiting for it
    // makes sure that the pause is not sent until they have met a running script.
    ASSERT_TRUE(run.waitFor(R"(1: n \(shown at each stop\))")) << run.output();
    run.send("pause\n");
    // A display with a number for its value is shown at a stop alone, so this line proves that the
    // pause has taken hold; the print that follows then finds a paused script.
    ASSERT_TRUE(run.waitFor(R"(\n1: n = \d+\n)")) << run.output();
    run.send("print n >= 0\nquit\n");
    run.endInput();
    EXPECT_EQ(run.finish(), 0u);
    // The prompt may stand in front of an answer, once or several times, because commands sent
    // through a pipe are not echoed with a line of their own. The pattern lets any number of
    // prompts precede the text.
    const std::string running = R"((\(kvodbg\) )*the script is running \(pause stops it\))";
    EXPECT_TRUE(linesInOrder(run.output(), {running, running, running,
                                            R"((\(kvodbg\) )*1: n \(shown at each stop\))",
                                            R"(stopped at main\.as:[1-5]: .+)", R"(1: n = \d+)",
                                            R"((\(kvodbg\) )*n >= 0 = 1)"}));
}

// With --encoding an expression is typed and its value read in the terminal's character set;
// one with a character that the system's code page cannot write is refused, not evaluated
// as something else.
TEST(Values, ExpressionsInTheTerminalsCharacterSet) {
    std::string ansi, utf8;
    const bool held = wordBeyondAscii(ansi, utf8);
    char snowman[8];
    BOOL lost = FALSE;
    // The snowman serves as a character the code page cannot write, and WC_NO_BEST_FIT_CHARS keeps
    // the system from putting a similar one in its place without saying so. lost then tells
    // whether it is really missing; where the code page has it, the refusal below could not occur
    // and the test is skipped.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u2603", -1, snowman, sizeof snowman,
                        nullptr, &lost);
    if (!held || !lost) GTEST_SKIP() << "no fitting letters in code page " << GetACP();
    ScriptDirectory dir(Files{{"main.as", "mes 1\nmes 2\n"}});
    // The first expression holds a word the code page can write: it is converted for the host, a
    // number is joined to it, and the answer comes back in UTF-8. The second is the snowman in
    // UTF-8, which must be refused before any evaluation.
    ProgramRun run(kvodbg(dir.file("main.as"), " --encoding UTF-8"),
                   "break main.as:2\nrun\nprint \"" + utf8 + "\" + 1\nprint \"\xe2\x98\x83\"\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(),
                             {"\"" + utf8 + "\" \\+ 1 = \"" + utf8 + "1\"",
                              R"(the command holds a character that the system's code page )"
                              R"(\(\d+\), in which the host reads expressions, cannot write)"}));
}

// ---- Version 2 of the values convention: what the host decides and holds ----------------

// kvorun takes the front-end's actions: a breakpoint with a condition is the host's from the
// first pause on (no pause where it is false), named at its stop, its hits counted from the
// host's stops, continue N passing hits in the host; a tbreak with a condition goes at its
// stop; a condition that does not parse is refused where the paused host can say so.
TEST(Values, BreakpointsTheHostDecides) {
    const std::string output = valuesSession("break values.as:6 if spins >= 2\n"
                                             "tbreak values.as:23 if total == 0\n"
                                             "run\n"
                                             "print spins\n"
                                             "continue 2\n"
                                             "print spins\n"
                                             "info breakpoints\n"
                                             "break values.as:24 if spins +\n"
                                             "display 1 +\n"
                                             "condition 1 spins >\n"
                                             "delete 1\n"
                                             "continue\n"
                                             "continue\n"
                                             "where\n");
    EXPECT_TRUE(linesInOrder(
        output, {
                    R"(Breakpoint 1 at values\.as:6: spins \+= 1)",
                    R"(  stop only if spins >= 2)",
                    R"(Temporary breakpoint 2 at values\.as:23: total = spins \* 2)",
                    R"(Breakpoint 1, values\.as:6: spins \+= 1)",
                    R"(spins = 2)",
                    R"(\(kvodbg\) continue 2)",
                    R"(will pass breakpoint 1 1 more time)",
                    R"(Breakpoint 1, values\.as:6: spins \+= 1)",
                    R"(spins = 4)", // the hit at 3 passed
                    R"(\(kvodbg\) info breakpoints)",
                    R"(1       breakpoint     keep y   values\.as:6: spins \+= 1)",
                    R"(        stop only if spins >= 2)",
                    R"(        breakpoint already hit 3 times)",
                    R"(2       breakpoint     del  y   values\.as:23: total = spins \* 2)",
                    R"(\(kvodbg\) break values\.as:24 if spins \+)",
                    R"('spins \+' does not parse: .+)",
                    R"(\(kvodbg\) display 1 \+)",
                    R"('1 \+' does not parse: .+)",
                    R"(\(kvodbg\) condition 1 spins >)",
                    R"('spins >' does not parse: .+)",
                    R"(\(kvodbg\) continue)",
                    R"(Temporary breakpoint 2, values\.as:23: total = spins \* 2)",
                    R"(\(kvodbg\) continue)",
                    R"(the script has ended)",
                }));
    // A refusal that still left something behind would show later, as a stop or as a line at each
    // stop, so both forms are looked for in the whole output.
    EXPECT_EQ(output.find("Breakpoint 3"), std::string::npos) << "no breakpoint was set";
    EXPECT_EQ(output.find("1: 1 +"), std::string::npos) << "no display was made";
}

// A run-time error of the script stops at its line, where its values are read; continue lets
// the host end of it, with its message. A fault the host holds (its own division by zero) is
// the same: the exception, then values at its line, then the end.
TEST(Values, AScriptErrorAndAFaultStopWhereTheirValuesAreRead) {
    ScriptDirectory dir(Files{{"err.as", "n = 7\ngosub *sub\nreturn\n*sub\n\treturn\n"},
                              {"div.as", "zero = 0\ntotal = 12\nmes total / zero\n"}});
    ProgramRun run(kvodbg(dir.file("err.as")), "run\nprint n\nbt\ninfo variables\n"
                                               "continue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(error at err\.as:3: return without gosub)",
                                               R"(\(kvodbg\) print n)",
                                               R"(n = 7)",
                                               R"(\(kvodbg\) bt)",
                                               R"(#0  main at err\.as:3: return)",
                                               R"(\(kvodbg\) info variables)",
                                               R"(int n = 7)",
                                               R"(\(kvodbg\) continue)",
                                               R"(err\.as\(3\): return without gosub)",
                                               R"(the script has ended)",
                                           }));
    // Values can be read at the fault, but the script cannot get past it: a step is refused, with
    // the hint that continue lets it end. The last line speaks of the process and not of the
    // script, since the exception takes the whole host down.
    ProgramRun fault(kvodbg(dir.file("div.as")), "run\nprint total / 2\nstep\ncontinue\nwhere\n");
    ASSERT_TRUE(fault.started());
    EXPECT_EQ(fault.finish(), 0u);
    EXPECT_TRUE(linesInOrder(
        fault.output(), {
                            R"(exception: Divide By Zero at 0x[0-9a-f]{8})",
                            R"(  last line div\.as:3: mes total / zero)",
                            R"(the host holds the script at that line: its values can be read, .*)",
                            R"(\(kvodbg\) print total / 2)",
                            R"(total / 2 = 6)",
                            R"(\(kvodbg\) step)",
                            R"(the script has raised an exception: continue lets it end)",
                            R"(\(kvodbg\) continue)",
                            R"(the script's process has ended)",
                        }));
}

// watch EXPR stops at the line after one that changed its value, in gdb's words; it is
// listed by info watchpoints, passes changes with continue N and is deleted as a breakpoint
// is. A host that cannot decide one
// refuses it with why.
TEST(Values, WatchpointsAsGdbShowsThem) {
    ScriptDirectory dir(Files{{"main.as", "total = 0\nrepeat 3\n\ttotal += cnt + 2\nloop\n"
                                          "mes total\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "watch total\nrun\ninfo watchpoints\n"
                                                "continue 2\ninfo breakpoints\ndelete 1\n"
                                                "continue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(Watchpoint 1: total)",
                                               R"(\(kvodbg\) run)",
                                               R"(Watchpoint 1: total)",
                                               R"(Old value = 0)",
                                               R"(New value = 2)",
                                               R"(stopped at main\.as:4: loop)",
                                               R"(\(kvodbg\) info watchpoints)",
                                               R"(Num     Type           Disp Enb What)",
                                               R"(1       watchpoint     keep y   total)",
                                               R"(        breakpoint already hit 1 time)",
                                               R"(\(kvodbg\) continue 2)",
                                               R"(will pass watchpoint 1 1 more time)",
                                               R"(Old value = 5)", // 2 to 5 passed
                                               R"(New value = 9)",
                                               R"(\(kvodbg\) info breakpoints)",
                                               R"(        breakpoint already hit 3 times)",
                                               R"(deleted breakpoint 1)",
                                               R"(9)",
                                               R"(the script has ended)",
                                           }));
    // Tells the test's own host to speak version 1 of the convention. As with the other variable,
    // it is inherited from this process through the debugger.
    SetEnvironmentVariableA("KVO_TEST_HOST_VERSION", "1");
    ProgramRun old(kvodbg(dir.file("main.as"),
                          " --host " + quoted(programDirectory() + "value_test_host.exe")),
                   "watch total\nbreak main.as:1\nrun\nwatch total\nquit\n");
    // It can go while the session is still running: a process has its own copy of the environment
    // from the moment it is created.
    SetEnvironmentVariableA("KVO_TEST_HOST_VERSION", nullptr);
    ASSERT_TRUE(old.started());
    EXPECT_EQ(old.finish(), 0u);
    const std::string why = "a watchpoint is decided by the host at each line, and this host "
                            "speaks version 1 of the values convention, in which it decides none "
                            R"(\(version 2 does\))";
    // The first watchpoint is given before the run, when the host's version is not known, and is
    // taken back once it is. The second is given at a stop and refused outright. Both give the
    // same reason, so it is written once.
    EXPECT_TRUE(linesInOrder(old.output(),
                             {R"(\(kvodbg\) run)", R"(watchpoint 1 \(total\) is deleted: )" + why,
                              R"(\(kvodbg\) watch total)", "no watchpoint: " + why}));
}

// Arrays, reals and texts as gdb shows values: print an array (its type and sizes, its first
// elements), print an element, set one, info variables with types, ptype and whatis.
TEST(Values, ArraysRealsAndTextsAtTheCommandLine) {
    // Elements 2 to 11 of the array are not assigned and stay 0, which makes ten alike and so one
    // entry with its count. Setting element 2 to 7 leaves nine, one fewer than the limit, and they
    // are written out singly. The script prints 7 and 70 after the stop, so the new element is
    // what it works with.
    ScriptDirectory dir(Files{{"main.as", "dim a, 12\na(0) = 4\na(1) = 5\nr = 1.5\n"
                                          "t = \"hi\"\nmes a(2)\nmes a(2) * 10\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")),
                   "break main.as:6\nrun\nprint a\nprint a(1)\nset var a(2) = 7\nprint a\n"
                   "info variables\nptype a\nwhatis r\nptype t + 1\ncontinue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(\(kvodbg\) print a)",
                                               R"(a = int\(12\) \{4, 5, 0 <repeats 10 times>\})",
                                               R"(a\(1\) = 5)",
                                               R"(a\(2\) = 7)",
                                               // nine alike are fewer than gdb says once
                                               R"(a = int\(12\) \{4, 5, 7(, 0){9}\})",
                                               R"(\(kvodbg\) info variables)",
                                               R"(int a\(12\))",
                                               R"(double r = 1\.5.*)",
                                               R"(str t = "hi")",
                                               R"(\(kvodbg\) ptype a)",
                                               R"(type = int\(12\))",
                                               R"(type = double)",
                                               R"(type = str)",
                                               R"(7)", // the line saw the element set
                                               R"(70)",
                                               R"(the script has ended)",
                                           }));
}

// A host's control bytes reach the terminal escaped: a text with ESC, NUL and DEL shown in
// print and info variables as \033, \000 and \177.
TEST(Values, AHostsControlBytesAreShownEscaped) {
    ScriptDirectory dir(Files{{"main.as", std::string("s = \"a\x1b[2Jb\x7f\"\nmes 1\n")}});
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:2\nrun\nprint s\ninfo variables\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(
        linesInOrder(run.output(), {R"(s = "a\\033\[2Jb\\177")", R"(str s = "a\\033\[2Jb\\177")"}));
    // Even one raw ESC would let a script's text steer the terminal, so the whole output is
    // searched and not just the two answers.
    EXPECT_EQ(run.output().find('\x1b'), std::string::npos) << "no ESC reaches the terminal";
}

TEST(Values, NothingToAskBeforeTheStartOrAfterTheEnd) {
    ScriptDirectory dir(Files{{"main.as", "mes 1\nmes 2\n"}});
    // Before the start and after the end the host is absent for different reasons, and the answers
    // say which. The rows for the end need no breakpoint: the script runs through, and in a
    // command file the value command waits until it has ended.
    const RefusalCase cases[] = {
        {"print before run", "print 1\n", R"(the script has not been started \(run starts it\))"},
        {"bt before run", "bt\n", R"(the script has not been started \(run starts it\))"},
        {"set var after the end", "run\nset var a = 1\n",
         R"(the script has ended: its values are gone \(run starts it again\))"},
        {"info locals after the end", "run\ninfo locals\n",
         R"(the script has ended: its values are gone \(run starts it again\))"},
    };
    for (const RefusalCase& c : cases) {
        ProgramRun run(kvodbg(dir.file("main.as")), c.commands);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 0u) << c.what;
        EXPECT_TRUE(linesInOrder(run.output(), {c.expected})) << c.what;
    }
}

TEST(Host, RunsAPlainScript) {
    ScriptDirectory dir(Files{{"main.as", "repeat 3\nmes \"n=\" + cnt\nloop\n#include \"b.as\"\n"},
                              {"b.as", "mes 6 \\ 4\n"}});
    ProgramRun run(kvorun(dir.file("main.as")), "");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_EQ(run.output(), "n=0\nn=1\nn=2\n2\n");
}

TEST(Host, NamesTheFileAndLineOfABadScript) {
    // The included file is written like an instrumented copy, with a statement _d in front of its
    // lines that carries a file and a line index. The error is on its fourth line and is reported
    // under the copy's own name, because putting the source's name there is the debugger's work.
    ScriptDirectory dir(Files{{"main.as", "mes 1\n#include \"001.ds\"\n"},
                              {"001.ds", "_d 1,0:mes 2\n\n\n_d 1,3:foo\n"}});
    ProgramRun run(kvorun(dir.file("main.as")), "");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 1u);
    // An exact comparison: "mes 1" stands before the include and would have printed 1 if the host
    // had begun to run before it had read everything.
    EXPECT_EQ(run.output(), "001.ds(4): unknown statement 'foo'\n"); // nothing ran
}

// Mended: an include of COM1 (or COM1.as, AUX) hung kvorun reading the serial device.
TEST(Host, RefusesAnIncludeThatNamesADevice) {
    // The same kind of names as in the debugger's tests, given to the host alone, which reads
    // includes itself. Upper and lower case, an extension and a folder in front must make no
    // difference.
    for (const char* device : {"COM1", "COM1.as", "AUX", "NUL", "lib\\con.as"}) {
        ScriptDirectory dir(
            Files{{"main.as", "mes 1\n#include \"" + std::string(device) + "\"\n"}});
        ProgramRun run(kvorun(dir.file("main.as")), "");
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.finish(), 1u) << device;
        EXPECT_TRUE(linesInOrder(run.output(), {R"(.*main\.as\(2\): cannot open include '.+' )"
                                                R"(\(it names a device, not a file\))"}))
            << device;
    }
}

TEST(Host, DivisionByZeroRaisesTheProcessorsException) {
    // Division and remainder are tried separately: both raise the same processor exception for a
    // divisor of 0. The zero comes from a variable, so the script loads without trouble and fails
    // while it runs.
    const char* scripts[] = {"z = 0\nmes 1 / z\n", "z = 0\nmes 1 \\ z\n"};
    for (const char* script : scripts) {
        ScriptDirectory dir(Files{{"main.as", script}});
        ProgramRun run(kvorun(dir.file("main.as")), "");
        ASSERT_TRUE(run.started());
        // The process ends with the exception's code: nothing caught it.
        EXPECT_EQ(run.finish(), static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO)) << script;
        // The host writes this line about the exception and still ends by it. The exit code above
        // and the text here thus name the same code, 0xc0000094.
        EXPECT_TRUE(
            linesInOrder(run.output(), {R"(kvorun: exception 0xc0000094 at 0x[0-9a-f]{8})"}));
    }
}

} // namespace
