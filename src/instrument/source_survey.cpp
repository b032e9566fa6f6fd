#include "instrument/source_survey.h"

#include <string.h>

#include "instrument/line_kind.h"
#include "instrument/source_lookup.h"
#include "instrument/text_stream.h"

namespace kvo {

namespace {

struct Survey {
    const EncodeSettings& settings;
    EncodeRun& run;
    int32_t nextFileIndex; // the index the rewriting will give the next source
    size_t listUsed;       // the characters its file list will hold by then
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

// Reads the source in the rewriting's pieces, so that the same lines count as include
// lines, and follows each include line depth first.
bool surveyIncludes(Survey& survey, FILE* source, int32_t depth) {
    char lineBuffer[kLineBufferSize];
    char includeName[kLineBufferSize];
    TextReader reader(source);
    for (;;) {
        size_t length = 0;
        const ReadStatus status = reader.readPiece(lineBuffer, kReadLimit, length);
        if (status == ReadStatus::End) return true;
        if (status == ReadStatus::Error) return false;
        const char* text = skipBlanks(lineBuffer);
        if (classifyLine(text) != LineKind::Include) continue;
        if (!extractIncludeName(text, includeName, sizeof includeName) ||
            !surveyFile(survey, includeName, depth + 1))
            return false;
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
    Survey survey{settings, run, run.nextFileIndex, strlen(run.fileList)};
    return surveyFile(survey, sourceName, 0);
}

} // namespace kvo
