#include "instrument/line_kind.h"

#include <stdio.h>
#include <string.h>

namespace kvo {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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

// snprintf into a fixed buffer; false when the result was cut.
template <class... Args>
bool formatInto(char* out, size_t capacity, const char* format, Args... args) {
    const int n = snprintf(out, capacity, format, args...);
    return n >= 0 && static_cast<size_t>(n) < capacity;
}

} // namespace

const char* skipBlanks(const char* piece) {
    while (isBlank(*piece))
        ++piece;
    return piece;
}

LineKind classifyLine(const char* text) {
    if (startsWithFolded(text, "#include")) return LineKind::Include;
    if (text[0] == '*') return LineKind::Label;
    if (startsWithFolded(text, "else") && endsElse(text[4])) return LineKind::Else;
    if (text[0] == '#') return LineKind::Directive;
    return LineKind::Statement;
}

bool composeLine(LineKind kind, const char* text, int32_t file, int32_t line, char* out,
                 size_t capacity) {
    switch (kind) {
    case LineKind::Label: {
        // The * always belongs to the label, whatever follows it.
        size_t end = 1;
        while (!endsLabel(text[end]))
            ++end;
        return formatInto(out, capacity, "%.*s:_d %d,%d%s", static_cast<int>(end), text,
                          static_cast<int>(file), static_cast<int>(line), text + end);
    }
    case LineKind::Else: {
        const char* rest = skipBlanks(text + 4);
        if (*rest == '{')
            return formatInto(out, capacity, "else{_d %d,%d:%s", static_cast<int>(file),
                              static_cast<int>(line), rest + 1);
        return formatInto(out, capacity, "else:_d %d,%d:%s", static_cast<int>(file),
                          static_cast<int>(line), rest);
    }
    case LineKind::Directive:
        return formatInto(out, capacity, "%s", text);
    case LineKind::Statement:
        return formatInto(out, capacity, "_d %d,%d:%s", static_cast<int>(file),
                          static_cast<int>(line), text);
    case LineKind::Include:
        break;
    }
    return false; // include lines are composed by composeIncludeLine
}

bool composeIncludeLine(int32_t includedIndex, char* out, size_t capacity) {
    return formatInto(out, capacity, "#include \"%03d.ds\"\n", static_cast<int>(includedIndex));
}

bool extractIncludeName(const char* text, char* out, size_t capacity) {
    const char* quote = strchr(text, '"');
    if (quote == nullptr) return false;
    const char* name = quote + 1;
    const size_t length = strcspn(name, "\"\r\n");
    if (length >= capacity) return false;
    memcpy(out, name, length);
    out[length] = '\0';
    return true;
}

} // namespace kvo
