#include "instrument/source_survey.h"

#include <string.h>

#include "instrument/include_scan.h"
#include "instrument/line_kind.h"
#include "instrument/source_lookup.h"

namespace kvo {

namespace {

struct Survey {
    const EncodeSettings& settings;
    EncodeRun& run;
    int32_t nextFileIndex; // the index the rewriting will give the next source
    size_t listUsed;       // the characters its file list will hold by then
    // Large blocks: the survey's cost is mostly its read calls. One block serves all levels,
    // so the stack holds less than the rewriting's eight levels of 4 KB blocks.
    char block[32768];
};

bool surveyFile(Survey& survey, const char* sourceName, int32_t depth);

// Records the open source; false where the rewriting of this file would fail before it
// reads a line.
bool record(Survey& survey, FILE* source, const char* sourceName) {
    EncodeRun& run = survey.run;
    if (run.sourceCount >= kMaxSources) return false;
    const int32_t slot = run.sourceCount++;
    run.sourceKnown[slot] =
        survey.settings.identifyOpen(source, run.sources[slot], survey.settings.context);

    char name[kNameBufferSize];
    const size_t nameLength = strlen(sourceName);
    if (!composeOutputName(survey.settings.outputDir, survey.nextFileIndex, "ds", name) ||
        !composeOutputName(survey.settings.outputDir, survey.nextFileIndex, "as", name) ||
        !fileListHasRoom(survey.listUsed, nameLength))
        return false;
    survey.listUsed += nameLength + 2;
    ++survey.nextFileIndex;
    return true;
}

// Follows each include line of the open source, depth first. All levels read through the
// one block, so a level reads on from its own offset again after a nested survey.
bool surveyIncludes(Survey& survey, FILE* source, int32_t depth) {
    IncludeScanner scanner;
    char includeName[kLineBufferSize];
    long offset = 0; // where in the file the block begins
    for (;;) {
        const size_t fill = fread(survey.block, 1, sizeof survey.block, source);
        size_t pos = 0;
        if (fill == 0) {
            if (ferror(source)) return false;
            scanner.finish();
        } else {
            do
                pos += scanner.scan(survey.block + pos, fill - pos);
            while (pos < fill && !scanner.ended() && !scanner.includeReady());
        }
        if (scanner.includeReady()) {
            if (!extractIncludeName(scanner.includeText(), includeName, sizeof includeName) ||
                !surveyFile(survey, includeName, depth + 1))
                return false;
            offset += static_cast<long>(pos);
            if (scanner.ended()) return true;
            if (fseek(source, offset, SEEK_SET) != 0) return false;
            continue;
        }
        if (scanner.ended()) return true;
        offset += static_cast<long>(fill);
    }
}

bool surveyFile(Survey& survey, const char* sourceName, int32_t depth) {
    if (depth >= kMaxNesting) return false;
    FILE* source = openSource(survey.settings, sourceName);
    if (source == nullptr) return false;
    const bool ok = record(survey, source, sourceName) && surveyIncludes(survey, source, depth);
    fclose(source);
    return ok;
}

} // namespace

bool surveySources(const EncodeSettings& settings, const char* sourceName, EncodeRun& run) {
    run.sourceCount = 0;
    Survey survey{settings, run, run.nextFileIndex, strlen(run.fileList), {}};
    return surveyFile(survey, sourceName, 0);
}

} // namespace kvo
