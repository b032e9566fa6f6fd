// Feeds arbitrary bytes to the rewriter as a main script and the files it may include, in
// memory, and checks what must hold for any input: no crash or overflow (the sanitizers),
// no stream left open (the leak checker), the file list naming the opened files in
// opening order, each source copy equal to its input after text-mode translation, and
// every instrumented output ending as its piece ends.
//
// With KVO_FUZZ_ENCODE_MODE=survey the files have identities (each source its own, every
// output another), so the run first surveys the include tree and compares: the surveyed
// sources must be exactly the files the rewriting opens, in its order, and since no output
// is a source, the run must end as it does without identities (same result, same list,
// same opens). A survey that stops at its limit of sources may miss the one the run then
// fails at, and no other.
//
// Input: up to five files separated by "%%%": the main script m, then a and c (found as
// written) and b and d (found only under the common directory, as lib\b and lib\d). The
// common directory "lib" lies in the current one, so an include may also name lib\b or
// lib\d itself: one file under two names, each listed as written.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "instrument/encode_file.h"
#include "instrument/source_survey.h"
#include "fuzz_check.h"

namespace {

const char* const kNames[] = {"m", "a", "b", "c", "d"};
constexpr size_t kFileCount = sizeof kNames / sizeof kNames[0];

struct Output {
    char* bytes = nullptr;
    size_t size = 0;
};

std::string gSources[kFileCount];
std::map<std::string, Output> gOutputs;
std::vector<std::string> gOpened;  // sources opened, by the path the library asked for
std::map<FILE*, int> gOpenSources; // which source an open stream reads
bool gSurveyMode = false;

// The source a path reaches, or -1: m, a and c as they are, b and d only as lib\b, lib\d.
int sourceAt(const std::string& path) {
    const bool underLib = path.compare(0, 4, "lib\\") == 0;
    const std::string name = underLib ? path.substr(4) : path;
    for (size_t i = 0; i < kFileCount; ++i)
        if (name == kNames[i] && (i == 2 || i == 4) == underLib) return static_cast<int>(i);
    return -1;
}

// The path a name as written is read from: itself where that is a file, else its fallback
// under the common directory.
std::string lookupPath(const std::string& name) {
    return sourceAt(name) >= 0 ? name : "lib\\" + name;
}

FILE* openFile(const char* path, const char* mode, void*) {
    const std::string p = path;
    if (mode[0] == 'w') {
        if (p.compare(0, 4, "out\\") != 0) return nullptr;
        Output& out = gOutputs[p];
        free(out.bytes);
        out = Output();
        return open_memstream(&out.bytes, &out.size);
    }
    const int i = sourceAt(p);
    if (i < 0) return nullptr;
    gOpened.push_back(p);
    FILE* f = gSources[i].empty() ? fopen("/dev/null", "rb")
                                  : fmemopen(&gSources[i][0], gSources[i].size(), "rb");
    gOpenSources[f] = i;
    return f;
}

// Source i is volume 1, index i; an output is volume 2, whatever its name.
kvo::FileIdentity sourceIdentity(int i) {
    return {1, 0, static_cast<uint32_t>(i), gSources[i].size(), 0};
}

bool identifyOpen(FILE* file, kvo::FileIdentity& out, void*) {
    const auto it = gOpenSources.find(file);
    if (it == gOpenSources.end()) return false;
    out = sourceIdentity(it->second);
    return true;
}

bool identifyPath(const char* path, kvo::FileIdentity& out, void*) {
    const auto it = gOutputs.find(path);
    if (it == gOutputs.end()) return false;
    out = {2, 0, static_cast<uint32_t>(std::hash<std::string>()(path)), it->second.size, 0};
    return true;
}

// The bytes written to an output file; false when the library never created it.
bool output(const std::string& name, std::string& bytes) {
    const auto it = gOutputs.find(name);
    if (it == gOutputs.end()) return false;
    bytes.assign(it->second.bytes, it->second.size);
    return true;
}

// The reading rules, restated over a whole file: CR LF -> LF, 0x1A ends, pieces up to and
// including LF of at most 1999 bytes, each used up to its first NUL.
std::vector<std::string> referencePieces(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1A') break;
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && end - start < 1999 && (end == start || text[end - 1] != '\n'))
            ++end;
        const std::string piece = text.substr(start, end - start);
        pieces.push_back(piece.substr(0, piece.find('\0')));
        start = end;
    }
    return pieces;
}

bool isInclude(const std::string& piece) {
    size_t i = piece.find_first_not_of(" \t");
    if (i == std::string::npos || piece.size() - i < 8) return false;
    for (size_t k = 0; k < 8; ++k) {
        char c = piece[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "#include"[k]) return false;
    }
    return true;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

using kvofuzz::check;

std::string indexName(int32_t index, const char* ext) {
    char name[32];
    snprintf(name, sizeof name, "out\\%03d.%s", static_cast<int>(index), ext);
    return name;
}

bool sameIdentity(const kvo::FileIdentity& a, const kvo::FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow &&
           a.size == b.size && a.lastWrite == b.lastWrite;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* mode = getenv("KVO_FUZZ_ENCODE_MODE");
    gSurveyMode = mode != nullptr && strcmp(mode, "survey") == 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    bool rest = false; // files after the last separator are empty
    for (size_t i = 0; i < kFileCount; ++i) {
        if (rest) {
            gSources[i].clear();
            continue;
        }
        const size_t sep = i + 1 < kFileCount ? input.find("%%%", start) : std::string::npos;
        if (sep == std::string::npos) {
            gSources[i] = input.substr(start);
            rest = true;
        } else {
            gSources[i] = input.substr(start, sep - start);
            start = sep + 3;
        }
    }
    gOpened.clear();
    gOpenSources.clear();

    // Sources and outputs live apart (in, out\...): plainly, nothing to compare; in survey
    // mode the identities make the run survey and compare all the same.
    kvo::EncodeSettings settings = {"out", "lib", openFile, nullptr, nullptr, nullptr};
    bool plainEncoded = false;
    std::string plainList;
    std::vector<std::string> plainOpens;
    size_t surveyOpens = 0; // how many of the guarded run's opens are its survey's
    if (gSurveyMode) {
        // The plain run first: with nothing to protect, the survey must change nothing.
        kvo::EncodeRun plain;
        plainEncoded = kvo::encodeFile(settings, "m", plain, 0);
        plainList = plain.fileList;
        plainOpens.swap(gOpened);
        for (auto& entry : gOutputs)
            free(entry.second.bytes);
        gOutputs.clear();
        settings.identifyOpen = identifyOpen;
        settings.identifyPath = identifyPath;
        kvo::EncodeRun alone; // the survey on its own, as the guarded run makes it first
        kvo::surveySources(settings, "m", alone);
        surveyOpens = gOpened.size();
        gOpened.clear();
    }
    kvo::EncodeRun run;
    const bool encoded = kvo::encodeFile(settings, "m", run, 0);
    if (gSurveyMode) {
        check(gOpened.size() >= surveyOpens, "the run surveys as the survey alone does");
        gOpened.erase(gOpened.begin(), gOpened.begin() + static_cast<long>(surveyOpens));
        check(encoded == plainEncoded && plainList == run.fileList,
              "the survey changes no run whose outputs are no sources");
        check(gOpened == plainOpens, "the rewriting opens what it opens without the survey");
        const size_t surveyed = static_cast<size_t>(run.sourceCount);
        for (size_t k = 0; k < gOpened.size() && k < surveyed; ++k)
            check(run.sourceKnown[k] &&
                      sameIdentity(run.sources[k], sourceIdentity(sourceAt(gOpened[k]))),
                  "each source the rewriting opens is the surveyed one in its place");
        // Only a survey that ran out of places may miss the one open the run fails at.
        if (gOpened.size() > surveyed)
            check(!encoded && gOpened.size() == surveyed + 1 &&
                      surveyed == static_cast<size_t>(kvo::kMaxSources),
                  "the survey foresees every source the rewriting opens");
        if (encoded) check(gOpened.size() == surveyed, "every surveyed source is rewritten");
    }
    const char(&list)[kvo::kFileListBufferSize] = run.fileList;
    const int32_t next = run.nextFileIndex;
    check(list[sizeof list - 1] == '\0', "file list terminated");

    std::vector<std::string> entries;
    const std::string listText = list;
    for (size_t pos = 0; pos < listText.size();) {
        const size_t end = listText.find("\r\n", pos);
        check(end != std::string::npos, "every list entry ends in CR LF");
        entries.push_back(listText.substr(pos, end - pos));
        pos = end + 2;
    }
    check(static_cast<int32_t>(entries.size()) == next, "one entry per index");
    check(entries.size() <= gOpened.size(), "no entry without an open");
    for (size_t k = 0; k < entries.size(); ++k)
        check(lookupPath(entries[k]) == gOpened[k], "entries name the files in opening order");
    if (encoded) check(entries.size() == gOpened.size(), "success lists every open");

    for (size_t k = 0; k < entries.size(); ++k) {
        const std::vector<std::string> pieces = referencePieces(gSources[sourceAt(gOpened[k])]);
        std::string expectedCopy;
        size_t expectedLineEnds = 0;
        for (const std::string& p : pieces) {
            expectedCopy += crlf(p);
            if (isInclude(p) || (!p.empty() && p.back() == '\n')) ++expectedLineEnds;
        }
        std::string copy, instrumented;
        check(output(indexName(static_cast<int32_t>(k), "as"), copy) &&
                  output(indexName(static_cast<int32_t>(k), "ds"), instrumented),
              "both outputs exist");
        size_t lineEnds = 0;
        for (size_t i = 0; i < instrumented.size(); ++i)
            if (instrumented[i] == '\n') {
                check(i > 0 && instrumented[i - 1] == '\r', "LF stored as CR LF");
                ++lineEnds;
            }
        if (encoded) {
            check(copy == expectedCopy, "source copy is the translated input");
            check(lineEnds == expectedLineEnds, "instrumented lines end as their pieces");
        } else {
            check(expectedCopy.compare(0, copy.size(), copy) == 0, "partial copy is a prefix");
            check(lineEnds <= expectedLineEnds, "no extra line ends in a partial file");
        }
    }

    for (auto& entry : gOutputs)
        free(entry.second.bytes);
    gOutputs.clear();
    return 0;
}
