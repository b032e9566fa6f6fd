// End-to-end sessions: kvodbg.exe driven by command files, with kvorun.exe as the debuggee,
// the real plug-in between them. Each test writes a small script, runs a session and
// checks what its user reads. Addresses and directories vary: their form is matched.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "program_run.h"

namespace {

using kvotools::programDirectory;
using kvotooltest::Files;
using kvotooltest::kPatienceMs;
using kvotooltest::ProgramRun;
using kvotooltest::quoted;
using kvotooltest::ScriptDirectory;
using kvotooltest::waitUntil;

// The extra text is pasted straight between the closing quote of the program and the space before
// the script, so a non-empty value must begin with its own space, as in " --host " followed by a
// quoted path. Both paths are quoted because the directories may contain spaces.
std::string kvodbg(const std::string& script, const std::string& extra = "") {
    return quoted(programDirectory() + "kvodbg.exe") + extra + " " + quoted(script);
}

// The session's output must hold these lines in this order (each an ECMAScript regex that
// must match one whole line).
::testing::AssertionResult linesInOrder(const std::string& output,
                                        const std::vector<std::string>& patterns) {
    // The position only moves forward, across all patterns together. A line that was matched or
    // skipped is never looked at again, so the same pattern given twice needs two separate lines,
    // and an event expected after a prompt cannot be satisfied by an earlier one.
    size_t pos = 0;
    for (const std::string& p : patterns) {
        const std::regex re(p);
        bool found = false;
        while (pos < output.size()) {
            size_t end = output.find('\n', pos);
            // The last line may lack its newline; it then reaches to the end of the text. The
            // position becomes one past the size, which the loop condition treats as finished.
            if (end == std::string::npos) end = output.size();
            const std::string line = output.substr(pos, end - pos);
            pos = end + 1;
            // The whole line has to match, not a part of it. That is how "main\.as:3: gosub \*add"
            // tells the answer to where from the line "stopped at main.as:3: ...", which ends in
            // the same words.
            if (std::regex_match(line, re)) {
                found = true;
                break;
            }
        }
        // A pattern that is not found has used up the rest of the output, so the search ends at
        // the first failure. The complete session goes into the message because the reason usually
        // lies in lines before the missing one.
        if (!found)
            return ::testing::AssertionFailure()
                   << "no line matching /" << p << "/ in order; the session was:\n"
                   << output;
    }
    return ::testing::AssertionSuccess();
}

// The numbers at the right are the script's own line numbers, which breakpoints and expected stops
// refer to; inserting a line here means changing both. The include stands after the end statement,
// so the included text is reached only through gosub.
const char kMainWithGosub[] = "\ttotal = 0\n"              // 1
                              "\trepeat 2\n"               // 2
                              "\t\tgosub *add\n"           // 3
                              "\tloop\n"                   // 4
                              "\tmes \"total \" + total\n" // 5
                              "\tend\n"                    // 6
                              "#include \"sub.as\"\n";     // 7
// cnt is the index of the repeat loop in the main file, counted from 0. With repeat 2 the
// additions would be 1 and 2, giving a total of 3 if the script were allowed to finish.
const char kSubWithLabel[] = "*add\n"                      // 1
                             "\ttotal += cnt + 1\n"        // 2
                             "\treturn\n";                 // 3

TEST(Session, BreakpointsInTheMainFileAndInAnIncludedFile) {
    ScriptDirectory dir(Files{{"main.as", kMainWithGosub}, {"sub.as", kSubWithLabel}});
    // The whole command file is handed over at once. The continue leads from the gosub in the main
    // file to the breakpoint in the included one, all within the first pass of the loop, and quit
    // comes while the script is stopped there, hence the line about ending the script.
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:3\n"
                                                "b sub.as:2\n"
                                                "run\n"
                                                "where\n"
                                                "continue\n"
                                                "where\n"
                                                "quit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(instrumented main\.as into .+)",
                                               R"(  file 0: main\.as)",
                                               R"(  file 1: sub\.as)",
                                               R"(breakpoint 1 at main\.as:3: gosub \*add)",
                                               R"(breakpoint 2 at sub\.as:2: total \+= cnt \+ 1)",
                                               R"(\(kvodbg\) run)",
                                               R"(stopped at main\.as:3: gosub \*add)",
                                               R"(main\.as:3: gosub \*add)",
                                               R"(stopped at sub\.as:2: total \+= cnt \+ 1)",
                                               R"(\(kvodbg\) where)",
                                               R"(sub\.as:2: total \+= cnt \+ 1)",
                                               R"(\(kvodbg\) quit)",
                                               R"(ending the script)",
                                           }));
}

TEST(Session, RemovesItsOwnOutputDirectoryAtTheEnd) {
    ScriptDirectory dir(Files{{"main.as", "mes 1\n"}});
    // There is no quit here: the session has to finish through the end of its input, and the
    // directory must be gone in that case too.
    ProgramRun run(kvodbg(dir.file("main.as")), "run\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    std::smatch m;
    // The match results keep iterators into the searched text, so the output is held in a named
    // string that lives as long as they do.
    const std::string output = run.output();
    ASSERT_TRUE(std::regex_search(output, m, std::regex(R"(instrumented main\.as into (.+)\n)")))
        << output;
    // The attributes query fails with this value when the path does not exist. The check makes
    // sense only after finish has returned, as the directory is still needed while the session
    // runs.
    EXPECT_EQ(GetFileAttributesA(m[1].str().c_str()), INVALID_FILE_ATTRIBUTES)
        << m[1].str() << " is still there";
}

TEST(Session, StepsIntoAnIncludedFileAndBackOut) {
    // The included text runs where it is included: a step from the line before the include
    // lands in the included file, and a step from its last line comes back.
    ScriptDirectory dir(Files{{"main.as", "mes \"one\"\n#include \"inc.as\"\nmes \"three\"\n"},
                              {"inc.as", "mes \"two\"\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")),
                   "break main.as:1\nrun\nstep\nstep\nlist\ncontinue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(stopped at main\.as:1: mes "one")",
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
            R"(breakpoint 1 at twice\.as:1: x \+= 1 \(in 2 copies: files 1 2\))",
            R"(  1  twice\.as:1  \[slot \d+: file index 1, line index 0\]  \[slot \d+: file index 2, line index 0\])",
            R"(stopped at twice\.as:1: x \+= 1)",
            R"(stopped at main\.as:3: mes "b")", // so the first stop was the first copy
            R"(stopped at twice\.as:1: x \+= 1)",
            R"(stopped at main\.as:5: mes "c")",
            R"(the script has ended)",
        }));
}

TEST(Session, ReportsTheExceptionWithItsName) {
    ScriptDirectory dir(
        Files{{"main.as", "zero = 0\nmes \"dividing\"\nx = 7 / zero\nmes \"never\"\n"}});
    ProgramRun run(kvodbg(dir.file("main.as")), "run\ninfo exception\nwhere\nquit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    // The exception line is expected twice, once when it happens and once as the answer to info
    // exception after the echoed command. The final pattern is the answer to where, which still
    // names the dividing line.
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(exception: Divide By Zero at 0x[0-9a-f]{8})",
                                               R"(  last line main\.as:3: x = 7 / zero)",
                                               R"(\(kvodbg\) info exception)",
                                               R"(exception: Divide By Zero at 0x[0-9a-f]{8})",
                                               R"(main\.as:3: x = 7 / zero)",
                                           }));
    // A script stopped by an exception must not also be reported as having ended normally.
    EXPECT_EQ(run.output().find("the script has ended"), std::string::npos) << run.output();
}

TEST(Session, ReportsTheEndAndQuitsAtTheEndOfInput) {
    ScriptDirectory dir(
        Files{{"main.as", "a = 1\nif a {\n\tmes \"yes\"\n} else {\n\tmes \"no\"\n}\n"}});
    // a is 1, so the branch with the breakpoint is skipped and run goes through to the end. The
    // later where and continue ask a session whose script is already over, and both must still be
    // answered.
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:5\nrun\nwhere\ncontinue\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    // The message about the end is expected twice: the first belongs to run, the second is the
    // reply to continue. Because matched lines are used up, one message alone would not pass.
    EXPECT_TRUE(linesInOrder(
        run.output(),
        {
            R"(breakpoint 1 at main\.as:5: mes "no")",
            R"(the script has ended)",
            R"(\(kvodbg\) where)",
            R"(main\.as:4: \} else \{)", // the last line reported: the else-part never ran
            R"(\(kvodbg\) continue)",
            R"(the script has ended)",
        }));
    EXPECT_EQ(run.output().find("stopped at"), std::string::npos) << run.output();
}

// Counts the running processes whose file name, without directory and regardless of case, equals
// the given one. If no snapshot can be taken the result is -1, which equals neither 0 nor 1, so
// callers waiting for either count keep waiting instead of taking the failure for an answer.
int countProcesses(const char* exeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size has been filled in beforehand.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, exeName) == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

TEST(Session, QuitWhileRunningLeavesNoProcessBehind) {
    // A copy of the host under a name of this test's own, so that no other session counts.
    const std::string hostName = "kvorun_quit_" + std::to_string(GetCurrentProcessId()) + ".exe";
    // The copy has to lie beside the original host, since a host away from the plug-in cannot open
    // the channel.
    const std::string host = programDirectory() + hostName;
    ASSERT_TRUE(CopyFileA((programDirectory() + "kvorun.exe").c_str(), host.c_str(), FALSE));
    {
        // The inner block ends the session object before the final count and the deletion below,
        // so neither is disturbed by handles it may hold.
        ScriptDirectory dir(Files{{"main.as", "*spin\n\twait 1\n\tgoto *spin\n"}});
        // The last argument keeps the input open after the first command. Without it the end of
        // input would follow run directly, and the quit sent later could not be what ends the
        // session.
        ProgramRun run(kvodbg(dir.file("main.as"), " --host " + quoted(host)), "run\n", true);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor(R"(\(kvodbg\) run)"));
        // The echo of run only shows that the command was read; starting the process takes a while
        // longer. Seeing exactly one host first gives the later count of zero its meaning.
        EXPECT_TRUE(waitUntil([&] { return countProcesses(hostName.c_str()) == 1; }))
            << "the host should be running now";
        run.send("quit\n");
        run.endInput();
        EXPECT_EQ(run.finish(), 0u);
        EXPECT_TRUE(linesInOrder(run.output(), {R"(\(kvodbg\) quit)", R"(ending the script)"}));
    }
    // Polled rather than checked once, as a process may stay in the list for a moment after it was
    // told to end.
    EXPECT_TRUE(waitUntil([&] { return countProcesses(hostName.c_str()) == 0; }))
        << "the host outlived the debugger";
    // Windows refuses to delete a program file while its image is in use, so the deletion is
    // retried. The result is ignored: a leftover copy is no failure of the session.
    waitUntil([&] { return DeleteFileA(host.c_str()) != 0; });
}

TEST(Session, TheDebugWindowAnswersWhileThePauseLoopHoldsTheScript) {
    ScriptDirectory dir(Files{{"main.as", "mes \"first\"\nmes \"second\"\nmes \"third\"\n"}});
    // The session stays at the breakpoint until the test, done with the window, quits it.
    ProgramRun run(kvodbg(dir.file("main.as")), "break main.as:3\nrun\n", true);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(R"(stopped at main\.as:3)")) << run.output();
    // The host's top-level window, its list box holding what the script printed so far.
    HWND window = nullptr;
    // The window is searched by its class name, with any title. The assignment inside the
    // condition leaves the handle in window for the calls that follow.
    ASSERT_TRUE(
        waitUntil([&] { return (window = FindWindowA("kvorunWindow", nullptr)) != nullptr; }));
    HWND list = FindWindowExA(window, nullptr, "LISTBOX", nullptr);
    ASSERT_NE(list, nullptr);
    DWORD_PTR count = 0;
    // A plain SendMessage would block this test for good if the paused host did not handle
    // messages. The timed form returns 0 instead, so success itself shows that messages are
    // dispatched during the pause, and the answer arrives in count.
    ASSERT_TRUE(SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kPatienceMs, &count))
        << "the paused host does not dispatch its window's messages";
    EXPECT_EQ(count, 2u);
    DWORD_PTR length = 0; // the text itself is not carried across processes
    // List entries count from 0, so index 1 is the second one, and the expected length is 6.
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
    ScriptDirectory dir(Files{{"main.as", "#include \"lib.as\"\nmes 2\n"}});
    // Only the path is formed here; nothing is created, which leaves making the directory to the
    // debugger.
    const std::string out = dir.file("out");
    // Asking for an empty file name yields the directory with its trailing separator, which is cut
    // off. Left in place, a backslash just before the closing quote would be read as an escaped
    // quote under the usual Windows argument rules, and the script path would run into this
    // argument.
    ProgramRun run(kvodbg(dir.file("main.as"),
                          " --out " + quoted(out) + " --common " +
                              quoted(common.file("").substr(0, common.file("").size() - 1))),
                   "break lib.as:1\nrun\nwhere\nquit\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    EXPECT_TRUE(linesInOrder(run.output(), {
                                               R"(instrumented main\.as into .+\\out)",
                                               R"(  file 1: lib\.as)",
                                               R"(stopped at lib\.as:1: mes "from lib")",
                                           }));
    // Each script file leaves a pair named after its three-digit index: 000 for the main file and
    // 001 for lib.as. The names start with a backslash because they are appended directly to the
    // directory.
    const char* kept[] = {"\\000.ds", "\\000.as", "\\001.ds", "\\001.as"};
    for (const char* name : kept) {
        EXPECT_NE(GetFileAttributesA((out + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
        // The files are deleted one by one because RemoveDirectoryA takes only an empty directory.
        // A failed expectation does not leave the loop, so the remaining files are still removed.
        DeleteFileA((out + name).c_str());
    }
    RemoveDirectoryA(out.c_str());
}

TEST(Session, NoticesAHostThatDiesWithoutClosingTheChannel) {
    // A host copied away from the plug-in cannot open the channel and ends at once.
    ScriptDirectory dir(Files{{"main.as", "mes 1\n"}});
    const std::string host = dir.file("lonely_kvorun.exe");
    ASSERT_TRUE(CopyFileA((programDirectory() + "kvorun.exe").c_str(), host.c_str(), FALSE));
    ProgramRun run(kvodbg(dir.file("main.as"), " --host " + quoted(host)), "run\nwhere\n");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 0u);
    // The debugger has to notice the end of the process itself, as no message can come through the
    // channel. It stays usable afterwards: where is answered, and the session still finishes with
    // code 0.
    EXPECT_TRUE(linesInOrder(run.output(),
                             {
                                 R"(the script's process has ended without closing the channel)",
                                 R"(\(kvodbg\) where)",
                                 R"(no line has run yet)",
                             }));
    // Retried because the file stays locked until the ended process has fully let go of it.
    waitUntil([&] { return DeleteFileA(host.c_str()) != 0; });
}

// One row of the refusal table: a description for failure messages, the complete input of a
// session, and a regex that must match one whole line of its output.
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
        {"run twice", "b main.as:2\nrun\nrun\n", R"(the script has already been started)"},
    };
    // Each row gets a session of its own, so breakpoint numbers start at 1 again and nothing
    // carries over. A refused command is only reported; the session goes on to the end of its
    // input and returns 0.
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
    // Unlike a refused command, a script that cannot be prepared makes the debugger itself fail
    // with code 1.
    EXPECT_EQ(run.finish(), 1u);
    EXPECT_TRUE(linesInOrder(run.output(), {R"(kvodbg: .*main\.as could not be instrumented.*)"}));
}

// ---- kvorun on its own ------------------------------------------------------------------

std::string kvorun(const std::string& script) {
    return quoted(programDirectory() + "kvorun.exe") + " " + quoted(script);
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
    ScriptDirectory dir(Files{{"main.as", "mes 1\n#include \"001.ds\"\n"},
                              {"001.ds", "_d 1,0:mes 2\n\n\n_d 1,3:foo\n"}});
    ProgramRun run(kvorun(dir.file("main.as")), "");
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 1u);
    EXPECT_EQ(run.output(), "001.ds(4): unknown statement 'foo'\n"); // nothing ran
}

TEST(Host, DivisionByZeroRaisesTheProcessorsException) {
    // Division and remainder are tried separately, since each operator has to raise the exception.
    const char* scripts[] = {"z = 0\nmes 1 / z\n", "z = 0\nmes 1 \\ z\n"};
    for (const char* script : scripts) {
        ScriptDirectory dir(Files{{"main.as", script}});
        ProgramRun run(kvorun(dir.file("main.as")), "");
        ASSERT_TRUE(run.started());
        // The process ends with the exception's code: nothing caught it.
        EXPECT_EQ(run.finish(), static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO)) << script;
        EXPECT_TRUE(
            linesInOrder(run.output(), {R"(kvorun: exception 0xc0000094 at 0x[0-9a-f]{8})"}));
    }
}

} // namespace
