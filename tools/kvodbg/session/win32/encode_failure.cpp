#include "kvodbg/session/win32/encode_failure.h"

#include <stdio.h>

#include <vector>

#include "common/text.h"
#include "instrument/device_name.h"
#include "kvodbg/session/win32/file_identity.h"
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
    return written.QuadPart + 20000000ULL >= start.QuadPart;
}

// "#include "NNN.ds"", as the encoder writes an include line: NNN, or -1.
int includedIndex(const std::string& line) {
    int index = -1;
    char end = 0;
    if (sscanf(line.c_str(), "#include \"%d.ds%c", &index, &end) != 2 || end != '"') return -1;
    return index;
}

// The name between the first double quote and the next quote or the end, as the encoder
// reads an include line; false when the line has no quote.
bool includedName(const std::string& line, std::string& name) {
    const size_t open = line.find('"');
    if (open == std::string::npos) return false;
    const size_t close = line.find('"', open + 1);
    name = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    return true;
}

// A file the encoder could read: a name that reaches a device is none, whatever the system
// answers for it (the plug-in's own rule, so that nothing here opens COM1 or CON and waits).
bool isFile(const std::string& path) {
    if (kvo::namesDevice(path.c_str())) return false;
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isDirectory(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return !kvo::namesDevice(path.c_str()) && a != INVALID_FILE_ATTRIBUTES &&
           (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> linesOf(const std::string& path) {
    std::string content;
    if (!kvo::namesDevice(path.c_str())) kvotools::readWholeFile(path, content);
    return kvotools::splitLines(content);
}

// A line the encoder takes for an include: blanks, then "#include" in any letter case.
bool isIncludeLine(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return line.size() - i >= 8 && kvotools::lowerAscii(line.substr(i, 8)) == "#include";
}

struct Source {
    std::string path, shown; // where it is; its name as the script writes it
};

// The script's sources in the order the encoder gives them file indexes (each file as it
// is reached, its includes before the lines after them), at most `room` of them.
void collectSources(const std::string& path, const std::string& shown, const std::string& scriptDir,
                    const std::string& commonDir, int depth, size_t room,
                    std::vector<Source>& out) {
    if (depth >= kMaxNesting || out.size() >= room || !isFile(path)) return;
    out.push_back({path, shown});
    std::string name;
    for (const std::string& line : linesOf(path))
        if (isIncludeLine(line) && includedName(line, name) && !name.empty())
            collectSources(locateSource(name, scriptDir, commonDir), name, scriptDir, commonDir,
                           depth + 1, room, out);
}

// The encoder refuses to create an output that is one of the run's sources (the output
// directory holds a file an include line names): "" when none is, else which.
std::string overwrittenSource(const std::string& script, const std::string& outDir,
                              const std::string& commonDir) {
    const std::string scriptDir = script.substr(0, script.rfind('\\'));
    std::vector<Source> sources;
    collectSources(script, script.substr(script.rfind('\\') + 1), scriptDir, commonDir, 0, 1000,
                   sources);
    std::vector<FileIdentity> ids(sources.size());
    std::vector<bool> known(sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
        known[i] = identify(sources[i].path, ids[i]);
    for (size_t index = 0; index < sources.size(); ++index) {
        for (const char* extension : {"ds", "as"}) {
            const std::string output = outputName(outDir, static_cast<int>(index), extension);
            FileIdentity id;
            if (!identify(output, id)) continue;
            for (size_t i = 0; i < sources.size(); ++i)
                if (known[i] && ids[i] == id)
                    return "its output " + output + " would overwrite " + sources[i].path + " (\"" +
                           sources[i].shown +
                           "\"), a file of the script: give --out a directory that holds none "
                           "of the script's files";
        }
    }
    return std::string();
}

// The name as the encoder opens it first: against the script's directory unless absolute.
std::string asWritten(const std::string& name, const std::string& scriptDir) {
    const bool absolute = (name.size() > 1 && name[1] == ':') || (!name.empty() && name[0] == '\\');
    return absolute ? name : scriptDir + "\\" + name;
}

// Why the encoder took no source for an include line's name.
std::string whyNotIncluded(const std::string& name, const std::string& scriptDir,
                           const std::string& commonDir) {
    if (kvo::namesDevice(name.c_str()))
        return "the included name \"" + name + "\" names a device, not a file";
    const std::string path = locateSource(name, scriptDir, commonDir);
    if (isFile(path))
        return "the included file " + path + " cannot be read, or its outputs cannot be written";
    const std::string places[] = {asWritten(name, scriptDir),
                                  commonDir.empty() ? std::string() : commonDir + "\\" + name};
    for (const std::string& place : places)
        if (!place.empty() && isDirectory(place))
            return "the included name \"" + name + "\" is the directory " + place + ", not a file";
    if (commonDir.empty())
        return "the included file \"" + name +
               "\" is not found beside the script (and no common directory is set)";
    return "the included file \"" + name +
           "\" is found neither beside the script nor in the common directory " + commonDir;
}

} // namespace

std::string locateSource(const std::string& name, const std::string& scriptDir,
                         const std::string& commonDir) {
    const std::string path = asWritten(name, scriptDir);
    if (isFile(path) || commonDir.empty()) return path;
    return commonDir + "\\" + name;
}

std::string explainEncodeFailure(int32_t result, const std::string& script,
                                 const std::string& outDir, const std::string& commonDir,
                                 const FILETIME& started, std::string& including) {
    const std::string failed = script + " could not be instrumented: ";
    if (result == KVO_TOO_LONG) return failed + "its path is too long";
    if (!isFile(script) && !isFile(commonDir + "\\" + script.substr(script.rfind('\\') + 1)))
        return failed + "there is no such file";
    const std::string overwritten = overwrittenSource(script, outDir, commonDir);
    if (!overwritten.empty()) return failed + overwritten;
    const size_t slash = script.rfind('\\');
    const std::string scriptDir = script.substr(0, slash);
    std::string source = script, shown = script.substr(slash + 1);
    int index = 0;
    // Down the chain of files the encoder was in when it stopped.
    for (int depth = 0; depth < kMaxNesting; ++depth) {
        const std::string instrumented = outputName(outDir, index, "ds");
        if (!writtenSince(instrumented, started)) {
            if (depth == 0) return failed + "its outputs cannot be written in " + outDir;
            break;
        }
        const std::vector<std::string> written = linesOf(instrumented);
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
        if (depth == kMaxNesting - 1)
            return failed + where + ": includes nest more than " + std::to_string(kMaxNesting) +
                   " files deep (does a file include itself?)";
        if (!writtenSince(outputName(outDir, next, "ds"), started)) {
            including = source;
            return failed + where + ": " + whyNotIncluded(name, scriptDir, commonDir);
        }
        source = locateSource(name, scriptDir, commonDir);
        shown = name;
        index = next;
    }
    return failed + "a file cannot be read, an output cannot be written, or a source changed "
                    "while it was instrumented";
}

} // namespace kvodbg
