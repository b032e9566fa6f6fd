#include "instrument/encode_file.h"

#include <stdio.h>
#include <string.h>

#include "instrument/line_kind.h"
#include "instrument/text_builder.h"
#include "instrument/text_stream.h"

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
    if (used + nameLength + 2 >= sizeof fileList) return false;
    memcpy(fileList + used, name, nameLength);
    memcpy(fileList + used + nameLength, "\r\n", 3);
    return true;
}

namespace {

// The source as written, else commonDir\sourceName, composed in the work line. A fallback
// path too long for the work line counts as a file that does not open.
FILE* openSource(const EncodeSettings& settings, const char* sourceName,
                 char (&workLine)[kLineBufferSize]) {
    FILE* source = settings.openFile(sourceName, "rb");
    if (source != nullptr) return source;
    if (!TextBuilder(workLine, sizeof workLine)
             .text(settings.commonDir)
             .text("\\")
             .text(sourceName)
             .ok())
        return nullptr;
    return settings.openFile(workLine, "rb");
}

// Closes the three streams in the order source, instrumented file, source copy. False when
// either output could not be written completely.
bool closeAll(FILE* source, TextWriter& instrumented, TextWriter& copy) {
    fclose(source);
    const bool instrumentedOk = instrumented.close();
    const bool copyOk = copy.close();
    return instrumentedOk && copyOk;
}

} // namespace

int32_t EncodeFile(const EncodeSettings& settings, const char* sourceName, int32_t& nextFileIndex,
                   char (&fileList)[kFileListBufferSize], int32_t depth) {
    if (depth >= kMaxNesting) return 1;

    // Each level keeps its buffers on the stack; the nesting limit bounds the total.
    char lineBuffer[kLineBufferSize];
    char workLine[kLineBufferSize];
    char instrumentedName[kNameBufferSize];
    char copyName[kNameBufferSize];

    const int32_t fileIndex = nextFileIndex;
    // A name that does not fit is an output that cannot be created; nothing is cut.
    const bool namesFit =
        composeOutputName(settings.outputDir, fileIndex, "ds", instrumentedName) &&
        composeOutputName(settings.outputDir, fileIndex, "as", copyName);

    FILE* source = openSource(settings, sourceName, workLine);
    if (source == nullptr) return 1;
    FILE* instrumentedFile = namesFit ? settings.openFile(instrumentedName, "wb") : nullptr;
    if (instrumentedFile == nullptr) {
        fclose(source);
        return 1;
    }
    FILE* copyFile = settings.openFile(copyName, "wb");
    if (copyFile == nullptr) {
        fclose(source);
        fclose(instrumentedFile);
        return 1;
    }
    TextReader reader(source);
    TextWriter instrumented(instrumentedFile);
    TextWriter copy(copyFile);

    // A full list fails the run rather than lose an entry.
    if (!appendFileListEntry(fileList, sourceName)) {
        closeAll(source, instrumented, copy);
        return 1;
    }
    ++nextFileIndex;

    for (int32_t lineIndex = 0;; ++lineIndex) {
        size_t length = 0;
        const ReadStatus status = reader.readPiece(lineBuffer, kReadLimit, length);
        if (status == ReadStatus::End) break;
        // A read error would leave a truncated script that looks complete.
        if (status == ReadStatus::Error) {
            closeAll(source, instrumented, copy);
            return 1;
        }

        const char* text = skipBlanks(lineBuffer);
        const LineKind kind = classifyLine(text);
        if (kind == LineKind::Include) {
            // The include line names the index the nested call is about to take.
            if (!composeIncludeLine(nextFileIndex, workLine, sizeof workLine)) {
                closeAll(source, instrumented, copy);
                return 1;
            }
            instrumented.write(workLine);
            // Without a double quote there is no name to include: fail like a name that
            // does not open, since the include line above already expects a file.
            if (!extractIncludeName(text, workLine, sizeof workLine) ||
                EncodeFile(settings, workLine, nextFileIndex, fileList, depth + 1) != 0) {
                closeAll(source, instrumented, copy);
                return 1;
            }
        } else {
            if (!composeLine(kind, text, fileIndex, lineIndex, workLine, sizeof workLine)) {
                closeAll(source, instrumented, copy);
                return 1;
            }
            instrumented.write(workLine);
        }
        copy.write(lineBuffer, length);

        // A write error would hand the host a truncated script.
        if (instrumented.failed() || copy.failed()) {
            closeAll(source, instrumented, copy);
            return 1;
        }
    }
    return closeAll(source, instrumented, copy) ? 0 : 1;
}

} // namespace kvo
