/*
 * Finds out why an encoding failed from the files it left behind. Starting at the main script,
 * explainEncodeFailure reads the last line of each instrumented copy to see which include the
 * encoder had entered, follows it, and names the source line where the chain breaks. Outputs older
 * than the run are ignored, so leftovers in a reused directory do not mislead it. locateSource
 * turns the name on an include line into the path to look at.
 */
#include "kvodbg/win32/encode_failure.h"

#include <stdio.h>

#include <vector>

#include "common/text.h"
#include "kvodebug.h"

namespace kvodbg {
namespace {

constexpr int kMaxNesting = 8; // the main script and seven levels of includes

std::string outputName(const std::string& outDir, int index, const char* extension) {
    char name[32];
    snprintf(name, sizeof name, "\\%03d.%s", index, extension);
    return outDir + name;
}

// Written by this run: at or after its start, with two seconds for coarse file times.
bool writtenSince(const std::string& path, const FILETIME& started) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    ULARGE_INTEGER written, start;
    written.LowPart = data.ftLastWriteTime.dwLowDateTime;
    written.HighPart = data.ftLastWriteTime.dwHighDateTime;
    start.LowPart = started.dwLowDateTime;
    start.HighPart = started.dwHighDateTime;
    // File times count units of 100 ns, so 20000000 is the two seconds. They are added to the
    // written time because subtracting from an unsigned start could wrap.
    return written.QuadPart + 20000000ULL >= start.QuadPart;
}

// "#include "NNN.ds"", as the encoder writes an include line: NNN, or -1.
int includedIndex(const std::string& line) {
    int index = -1;
    char end = 0;
    // Both conversions must succeed, and the character after ".ds" must be the closing quote:
    // #include "012.ds" gives 12, while an include of any other name gives -1.
    if (sscanf(line.c_str(), "#include \"%d.ds%c", &index, &end) != 2 || end != '"') return -1;
    return index;
}

// The name between the first double quote and the next quote or the end, as the encoder
// reads an include line; false when the line has no quote.
bool includedName(const std::string& line, std::string& name) {
    // An empty pair of quotes still returns true with an empty name, so the caller tests for that
    // itself.
    const size_t open = line.find('"');
    if (open == std::string::npos) return false;
    const size_t close = line.find('"', open + 1);
    name = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    return true;
}

bool isFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> linesOf(const std::string& path) {
    std::string content;
    kvotools::readWholeFile(path, content);
    return kvotools::splitLines(content);
}

} // namespace

// Tries the name beside the script first, then in the common directory. The common path is
// returned without a check, so a caller that needs the file to exist must test it.
std::string locateSource(const std::string& name, const std::string& scriptDir,
                         const std::string& commonDir) {
    // A drive letter ("C:...") or a leading backslash makes a name absolute; it is then not joined
    // to the script's directory.
    const bool absolute = (name.size() > 1 && name[1] == ':') || (!name.empty() && name[0] == '\\');
    const std::string asWritten = absolute ? name : scriptDir + "\\" + name;
    if (isFile(asWritten) || commonDir.empty()) return asWritten;
    return commonDir + "\\" + name;
}

std::string explainEncodeFailure(int32_t result, const std::string& script,
                                 const std::string& outDir, const std::string& commonDir,
                                 const FILETIME& started) {
    const std::string failed = script + " could not be instrumented: ";
    if (result == KVO_TOO_LONG) return failed + "its path is too long";
    // Without a backslash rfind gives npos, and npos + 1 is 0, so the whole name is then looked up
    // in the common directory.
    if (!isFile(script) && !isFile(commonDir + "\\" + script.substr(script.rfind('\\') + 1)))
        return failed + "there is no such file";
    const size_t slash = script.rfind('\\');
    const std::string scriptDir = script.substr(0, slash);
    std::string source = script, shown = script.substr(slash + 1);
    int index = 0;
    // Down the chain of files the encoder was in when it stopped.
    for (int depth = 0; depth < kMaxNesting; ++depth) {
        const std::string instrumented = outputName(outDir, index, "ds");
        // At depth 0 a missing or old copy means that not even the main script's output was made.
        // Further down the loop has checked the copy before moving to it, so this is only a
        // fallback.
        if (!writtenSince(instrumented, started)) {
            if (depth == 0) return failed + "its outputs cannot be written in " + outDir;
            break;
        }
        const std::vector<std::string> written = linesOf(instrumented);
        // An include that the encoder did not return from is the last line of its parent's copy.
        // Any other last line means it stopped in this file for a reason the outputs do not show.
        const int next = written.empty() ? -1 : includedIndex(written.back());
        if (next < 0) break;
        // The include line is the first of the source that its copy does not hold yet.
        const size_t at = linesOf(outputName(outDir, index, "as")).size();
        const std::vector<std::string> lines = linesOf(source);
        std::string name;
        if (at >= lines.size()) break;
        const std::string where = shown + ":" + std::to_string(at + 1);
        if (!includedName(lines[at], name) || name.empty())
            return failed + where + ": the include line names no file in double quotes";
        // Depth 7 is the eighth file of the chain, so the include found in it would open a ninth.
        if (depth == kMaxNesting - 1)
            return failed + where + ": includes nest more than " + std::to_string(kMaxNesting) +
                   " files deep (does a file include itself?)";
        // No fresh copy of the included file means the encoder failed on opening it or on writing
        // its output. Whether the file exists decides which message applies.
        if (!writtenSince(outputName(outDir, next, "ds"), started)) {
            const std::string path = locateSource(name, scriptDir, commonDir);
            if (isFile(path))
                return failed + where + ": the included file " + path +
                       " cannot be read, or its outputs cannot be written";
            return failed + where + ": the included file \"" + name +
                   "\" is found neither beside the script" +
                   (commonDir.empty() ? std::string(" (no common directory is set)")
                                      : " nor in the common directory " + commonDir);
        }
        // The lookup uses the main script's directory at every depth, not that of the including
        // file.
        source = locateSource(name, scriptDir, commonDir);
        shown = name;
        index = next;
    }
    return failed + "a file cannot be read, or an output cannot be written";
}

} // namespace kvodbg
