/*
 * Sorts one piece of script text by its first bytes and builds the line that takes its place. The
 * leading blanks have to be gone before classifyLine runs, because it looks for its markers at
 * byte 0; composeLine then needs the same text and the kind found. Include lines take another
 * path: extractIncludeName yields the name and composeIncludeLine the new line.
 */
#include "instrument/line_kind.h"

#include <string.h>

#include "text/ascii.h"
#include "text/text_builder.h"

namespace kvo {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// True when text begins with word (lower case), comparing ASCII letters without case.
// Stops at the text's NUL, so a short text never matches.
bool startsWithFolded(const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word)
        if (*text == '\0' || lowerAscii(*text) != *word) return false;
    return true;
}

bool endsLabel(char c) {
    return c == '\t' || c == '\r' || c == '\n' || c == ':' || c == ' ' || c == '\0';
}

bool endsElse(char c) {
    return c == ' ' || c == '\t' || c == '{' || c == '\r' || c == '\n' || c == '\0';
}

} // namespace

const char* skipBlanks(const char* piece) {
    while (isBlank(*piece))
        ++piece;
    return piece;
}

LineKind classifyLine(const char* text) {
    // This test has to come before the one for #, which would otherwise claim include lines as
    // directives.
    if (startsWithFolded(text, "#include")) return LineKind::Include;
    if (text[0] == '*') return LineKind::Label;
    // Reading text[4] stays inside the text, since four bytes have matched and at worst it is the
    // NUL. "elsewhere" fails endsElse and becomes a statement.
    if (startsWithFolded(text, "else") && endsElse(text[4])) return LineKind::Else;
    if (text[0] == '#') return LineKind::Directive;
    return LineKind::Statement;
}

bool composeLine(LineKind kind, const char* text, int32_t file, int32_t line, char* out,
                 size_t capacity) {
    TextBuilder b(out, capacity);
    switch (kind) {
    case LineKind::Label: {
        // The * always belongs to the label, whatever follows it.
        size_t end = 1;
        while (!endsLabel(text[end]))
            ++end;
        b.text(text, end).text(":_d ").number(file).text(",").number(line).text(text + end);
        break;
    }
    case LineKind::Else: {
        const char* rest = skipBlanks(text + 4);
        const bool brace = *rest == '{';
        b.text(brace ? "else{_d " : "else:_d ").number(file).text(",").number(line).text(":");
        b.text(brace ? rest + 1 : rest);
        break;
    }
    case LineKind::Directive:
        b.text(text);
        break;
    case LineKind::Statement:
        b.text("_d ").number(file).text(",").number(line).text(":").text(text);
        break;
    case LineKind::Include:
        return false; // include lines are composed by composeIncludeLine
    }
    return b.ok();
}

bool composeIncludeLine(int32_t includedIndex, char* out, size_t capacity) {
    return TextBuilder(out, capacity)
        .text("#include \"")
        .number(includedIndex, 3)
        .text(".ds\"\n")
        .ok();
}

bool extractIncludeName(const char* text, char* out, size_t capacity) {
    const char* quote = strchr(text, '"');
    if (quote == nullptr) return false;
    const char* name = quote + 1;
    // A missing closing quote is accepted, and "" gives an empty name with true.
    const size_t length = strcspn(name, "\"\r\n");
    if (length >= capacity) return false;
    memcpy(out, name, length);
    out[length] = '\0';
    return true;
}

} // namespace kvo
