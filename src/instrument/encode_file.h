// The script rewriter: one source file and, recursively, every file it includes become an
// instrumented file NNN.ds, whose lines report themselves through "_d F,L", and a source
// copy NNN.as in the output directory; the file list maps each index back to its source.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kvodebug.h"

namespace kvo {

constexpr int kFileListBufferSize = KVO_FILE_LIST_BUFFER; // 4095 characters and the NUL
constexpr int kMaxNesting = 8; // the main script and seven levels of includes
constexpr int kLineBufferSize = 2048;
constexpr int kReadLimit = 2000; // a piece holds at most 1999 bytes
// One output file's full name and its NUL, in a buffer the size of a DBOutDir setting
// (KVO_DIRECTORY_MAX and the NUL): with "\NNN.ds" added, an output directory of up to 256
// characters fits while file indexes stay below 1000.
constexpr int kNameBufferSize = KVO_DIRECTORY_MAX + 1;

// Opens a file the way fopen does; the mode is "rb" or "wb". The library uses fopen itself;
// tests put their own file system behind it, reached through context.
using OpenFileFn = FILE* (*)(const char* path, const char* mode, void* context);

// A file as the file system knows it, whatever name reached it (case, short names, ".\\",
// "..", either slash): on Windows the volume serial number and the file index. Beside it,
// what the same query tells of its content: a save in place keeps the file (volume and
// index) and changes its size or its last-write time.
struct FileIdentity {
    uint32_t volume;
    uint32_t indexHigh;
    uint32_t indexLow;
    uint64_t size;
    uint64_t lastWrite; // in the file system's own units
};
// The identity of an open source, or of the file a path names. False when there is no file
// or the file system gives no identity (some network servers report none): such a file is
// compared with nothing, and the run goes on as it would without the check.
using IdentifyOpenFn = bool (*)(FILE* file, FileIdentity& out, void* context);
using IdentifyPathFn = bool (*)(const char* path, FileIdentity& out, void* context);

struct EncodeSettings {
    const char* outputDir; // receives NNN.ds and NNN.as; used exactly as given
    const char* commonDir; // second place an include (or the main script) is looked for
    OpenFileFn openFile;
    // Both set: no output may be a source of the run. Both null: the caller's outputs can
    // never be one of its sources (an in-memory file system), and nothing is compared.
    IdentifyOpenFn identifyOpen;
    IdentifyPathFn identifyPath;
    void* context; // handed to the three functions
};

// Every list entry is a name of at least one byte and CR LF, so a run that fits its file
// list opens at most this many sources.
constexpr int kMaxSources = (kFileListBufferSize - 1) / 3;

// What all levels of one run share.
struct EncodeRun {
    int32_t nextFileIndex = 0; // the index the next opened file receives
    char fileList[kFileListBufferSize] = {};
    // Every source the run will read, in the order it opens them, found by the survey
    // (source_survey.h) before the first output is created: no output may be one of them,
    // however named. sourceKnown is false for a source without an identity.
    FileIdentity sources[kMaxSources];
    bool sourceKnown[kMaxSources];
    int32_t sourceCount = 0;
    int32_t sourcesOpened = 0; // how many of them the rewriting has opened and matched
};

// Rewrites sourceName as file index run.nextFileIndex, and everything it includes, depth
// first. sourceName is opened as written (relative names against the current directory),
// then as commonDir\sourceName; a path that names a device (device_name.h) is not opened at
// all. Each opened file appends "sourceName\r\n" to the file list and raises nextFileIndex.
// With identities to compare, the call at depth 0 first surveys the whole include tree
// (source_survey.h), and each file's outputs are checked against every source found there
// before either is opened.
// True when this file and all its includes were rewritten, false on any failure: nesting of
// 8 or more, a source that cannot be opened (or names a device) or read, an output that
// would be one of the run's sources, a source that, as it is opened, is not the one the
// survey found in its place or has another size or last-write time than it had then (the
// tree changed while the run read it, a file was saved in place, or a file the run created
// stands where the survey found another: either way the outputs no longer match what the
// run surveyed), an output that cannot be created or written, an include line without a
// double quote, a name or a list entry that would not fit its buffer. After a failure the file list
// and nextFileIndex keep what was added before it.
bool encodeFile(const EncodeSettings& settings, const char* sourceName, EncodeRun& run,
                int32_t depth);

// "dir\NNN.ext": the directory, always a backslash, the index with at least three digits.
// False when it would not fit in kNameBufferSize bytes.
bool composeOutputName(const char* outputDir, int32_t fileIndex, const char* extension,
                       char (&out)[kNameBufferSize]);

// Whether a list holding used characters has room for "name\r\n" and its NUL.
constexpr bool fileListHasRoom(size_t used, size_t nameLength) {
    return used + nameLength + 2 < static_cast<size_t>(kFileListBufferSize);
}

// Appends "name\r\n" to the list; false (and the list unchanged) when it would not fit.
bool appendFileListEntry(char (&fileList)[kFileListBufferSize], const char* name);

} // namespace kvo
