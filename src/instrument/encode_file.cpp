#include "instrument/encode_file.h"

#include <stdio.h>
#include <string.h>

#include "instrument/line_kind.h"
#include "instrument/source_lookup.h"
#include "instrument/source_survey.h"
#include "instrument/text_stream.h"
#include "text/text_builder.h"

namespace kvo {

bool composeOutputName(const char* outputDir, int32_t fileIndex, const char* extension,
                       char (&out)[kNameBufferSize]) {
    return TextBuilder(out, sizeof out)
        .text(outputDir)
        .text("\\")
        .number(fileIndex, 3)
        .text(".")
        .text(extension)
        .ok();
}

bool appendFileListEntry(char (&fileList)[kFileListBufferSize], const char* name) {
    const size_t used = strlen(fileList);
    const size_t nameLength = strlen(name);
    if (!fileListHasRoom(used, nameLength)) return false;
    memcpy(fileList + used, name, nameLength);
    memcpy(fileList + used + nameLength, "\r\n", 3);
    return true;
}

namespace {

// Rewrites every read of one open source into its two outputs, recursing at include lines.
// False on a read or write error, an include that fails, or a line that would not fit.
bool rewriteLines(const EncodeSettings& settings, TextReader& reader, TextWriter& instrumented,
                  TextWriter& copy, int32_t fileIndex, EncodeRun& run, int32_t depth) {
    // Each level keeps its buffers on the stack; the nesting limit bounds the total.
    char lineBuffer[kLineBufferSize];
    char workLine[kLineBufferSize];
    for (int32_t lineIndex = 0;; ++lineIndex) {
        size_t length = 0;
        const ReadStatus status = reader.readPiece(lineBuffer, kReadLimit, length);
        if (status == ReadStatus::End) return true;
        // A read error would leave a truncated script that looks complete.
        if (status == ReadStatus::Error) return false;

        const char* text = skipBlanks(lineBuffer);
        const LineKind kind = classifyLine(text);
        if (kind == LineKind::Include) {
            // The include line names the index the nested call is about to take.
            if (!composeIncludeLine(run.nextFileIndex, workLine, sizeof workLine)) return false;
            instrumented.write(workLine);
            // Without a double quote there is no name to include: fail like a name that
            // does not open, since the include line above already expects a file.
            if (!extractIncludeName(text, workLine, sizeof workLine) ||
                !encodeFile(settings, workLine, run, depth + 1))
                return false;
        } else {
            if (!composeLine(kind, text, fileIndex, lineIndex, workLine, sizeof workLine))
                return false;
            instrumented.write(workLine);
        }
        copy.write(lineBuffer, length);

        // A write error would hand the host a truncated script.
        if (instrumented.failed() || copy.failed()) return false;
    }
}

// One file, whatever its content is now: what an output must not be.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// The same file with, as far as the file system tells, the same content.
bool sameVersion(const FileIdentity& a, const FileIdentity& b) {
    return sameFile(a, b) && a.size == b.size && a.lastWrite == b.lastWrite;
}

// True when the open source is the one the survey found in this place of the run, as it was
// then. A mismatch means what the run checked its outputs against is not what it reads: the
// tree changed in between (a file saved in place keeps its identity, not its size or
// last-write time, and may now name an include the survey never saw), or an output created
// earlier in the run now stands where the survey found a file under the common directory.
bool matchesSurvey(const EncodeSettings& settings, FILE* source, EncodeRun& run) {
    if (run.sourcesOpened >= run.sourceCount) return false;
    const int32_t slot = run.sourcesOpened++;
    FileIdentity identity;
    const bool known = settings.identifyOpen(source, identity, settings.context);
    if (known != run.sourceKnown[slot]) return false;
    return !known || sameVersion(identity, run.sources[slot]);
}

// True when the file at outputName is none of the run's sources, so that creating it there
// destroys nothing the run reads, now or later.
bool outputSparesSources(const EncodeSettings& settings, const char* outputName,
                         const EncodeRun& run) {
    FileIdentity existing;
    if (!settings.identifyPath(outputName, existing, settings.context)) return true;
    for (int32_t i = 0; i < run.sourceCount; ++i)
        if (run.sourceKnown[i] && sameFile(existing, run.sources[i])) return false;
    return true;
}

} // namespace

bool encodeFile(const EncodeSettings& settings, const char* sourceName, EncodeRun& run,
                int32_t depth) {
    if (depth >= kMaxNesting) return false;
    const bool guarded = settings.identifyOpen != nullptr && settings.identifyPath != nullptr;
    // Where the rewriting fails, the survey stops too: what it found is all the run reads.
    if (guarded && depth == 0) {
        surveySources(settings, sourceName, run);
        run.sourcesOpened = 0;
    }

    char instrumentedName[kNameBufferSize];
    char copyName[kNameBufferSize];

    const int32_t fileIndex = run.nextFileIndex;
    // A name that does not fit is an output that cannot be created; nothing is cut.
    bool ok = composeOutputName(settings.outputDir, fileIndex, "ds", instrumentedName) &&
              composeOutputName(settings.outputDir, fileIndex, "as", copyName);

    FILE* source = openSource(settings, sourceName);
    if (source == nullptr) return false;
    // Opening an output empties it: when the output directory holds a source of the run (the
    // script's own folder, say, and a script named 000.as, or a user's 001.as that an
    // include line reads only later), that would destroy the user's file. Both names are
    // checked against every source the survey found before either opens.
    if (ok && guarded)
        ok = matchesSurvey(settings, source, run) &&
             outputSparesSources(settings, instrumentedName, run) &&
             outputSparesSources(settings, copyName, run);
    // Each output is opened only once everything before it has succeeded; whatever happens
    // after the source is open, the one exit below closes what was opened.
    FILE* instrumentedFile =
        ok ? settings.openFile(instrumentedName, "wb", settings.context) : nullptr;
    FILE* copyFile =
        instrumentedFile != nullptr ? settings.openFile(copyName, "wb", settings.context) : nullptr;
    TextReader reader(source);
    TextWriter instrumented(instrumentedFile);
    TextWriter copy(copyFile);

    // A full list fails the run rather than lose an entry.
    ok = copyFile != nullptr && appendFileListEntry(run.fileList, sourceName);
    if (ok) {
        ++run.nextFileIndex;
        ok = rewriteLines(settings, reader, instrumented, copy, fileIndex, run, depth);
    }

    // In the order source, instrumented file, source copy; an output that could not be
    // written completely (the final flush included) fails the run.
    fclose(source);
    if (instrumentedFile != nullptr && !instrumented.close()) ok = false;
    if (copyFile != nullptr && !copy.close()) ok = false;
    return ok;
}

} // namespace kvo
