// The kinds of script line the rewriter tells apart, and the text that each kind puts in
// the instrumented file. Everything here works on one piece of text: the bytes of a read
// after its leading blanks, NUL-terminated, its LF still in place if it had one.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kvo {

enum class LineKind { Include, Label, Else, Directive, Statement };

// The piece after its leading spaces and TABs.
const char* skipBlanks(const char* piece);

// The first matching kind in the order include, label, else, directive, statement.
LineKind classifyLine(const char* text);

// The instrumented text of a label, else, directive or statement line, with the debug
// statement for (file, line). False when it would not fit in capacity bytes (never for a
// piece of at most 1999 bytes in a 2048-byte buffer).
bool composeLine(LineKind kind, const char* text, int32_t file, int32_t line, char* out,
                 size_t capacity);

// The line an include line becomes: #include "NNN.ds" and a line end, NNN the index the
// included file will receive.
bool composeIncludeLine(int32_t includedIndex, char* out, size_t capacity);

// The name in an include line: the bytes after the first double quote up to the next
// double quote, CR, LF or the end. False when the text holds no double quote at all.
bool extractIncludeName(const char* text, char* out, size_t capacity);

} // namespace kvo
