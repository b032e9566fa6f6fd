// Loading a script: its files are read, #include lines are followed where they stand
// (the included text runs in place of the line), and every line is compiled into a flat
// list of statements whose blocks (if/else braces, repeat/loop) become jumps.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "expression.h"

namespace kvorun {

// Blocks ({ } of if and else, repeat ... loop) may nest this deep; deeper is a load error
// ("blocks nested too deeply"), as deep expressions are (kMaxExpressionNesting).
constexpr size_t kMaxBlockNesting = 256;

struct SourcePos {
    int file = 0; // index into Program::fileNames
    int line = 0; // counted from 1
};

enum class StatementKind {
    Debug,  // _d F,L: report the line to the debugger
    Mes,    // print expr
    Assign, // name op= expr, name(indices) op= expr
    Dim,    // dim, sdim, ddim: the variable made an array of the sizes
    If,     // when expr is 0, jump to target
    Jump,   // to target (the end of an if's then-part, over the else-part)
    Goto,   // to the label name (target)
    Gosub,  // call the label name (target)
    Return,
    Repeat, // expr (null: no limit); target is just past its loop
    Loop,   // target is its repeat
    Wait,   // expr ticks of 10 ms
    End
};

enum class AssignOp { Set, Add, Subtract };

struct Statement {
    StatementKind kind = StatementKind::End;
    SourcePos pos;
    ExprPtr expr;
    std::string name;               // variable (lower case) or label (lower case, with the *)
    int slot = -1;                  // an Assign's or a Dim's variable, in Program::variableNames
    std::vector<ExprPtr> arguments; // an Assign's indices (none: the plain variable), a Dim's sizes
    ValueType dimType = ValueType::Int;
    AssignOp assign = AssignOp::Set;
    int32_t file = 0, line = 0; // of a Debug statement
    int target = -1;
};

struct Program {
    std::vector<std::string> fileNames; // as given: the main script's path, include names
    std::vector<Statement> statements;
    std::map<std::string, int> labels;      // label (lower case, with the *) -> statement index
    std::vector<std::string> variableNames; // every variable name the program uses, by slot
};

// Where a program's files come from: the main script's path, and include names resolved
// against the main script's directory first, then as written.
class FileSource {
  public:
    virtual ~FileSource() = default;
    // Reads the whole file; false when it cannot be opened.
    virtual bool read(const std::string& path, std::string& content) = 0;
};

// Reads files from disk in binary mode.
class DiskFiles : public FileSource {
  public:
    bool read(const std::string& path, std::string& content) override;
};

// Loads and compiles. On failure returns false with error as "file(line): message".
bool loadProgram(const std::string& mainPath, FileSource& files, Program& program,
                 std::string& error);

// Whether a word (in lower case) starts a statement: such a word is never a variable that a
// script can set. Nor is a function's name (findFunction).
bool isStatementWord(const std::string& word);

// The text of a line without its comment (after ; or // outside a string).
std::string stripComment(const std::string& line);

} // namespace kvorun
