// Feeds arbitrary bytes to kvorun's loader, as a main script and the files it may include,
// and to its expression parser, and checks what must hold for any input: no crash, overflow
// or stack exhaustion (the sanitizers), a load error that names a loaded file and one of its
// lines, a loaded program that ends in End and whose every jump lands inside it, and
// expressions that parse into the text, fail with a reason, and evaluate without a crash.
// Programs are not run: a script may loop for ever, and a division by zero faults on
// purpose (so expressions that divide are parsed but not evaluated).
//
// Input: up to four files separated by "%%%": main.as, then a, b and c, which it may
// include by those names.
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "common/text.h"
#include "kvorun/expression.h"
#include "kvorun/script_program.h"
#include "fuzz_check.h"

namespace {

using namespace kvorun;

const char* const kNames[] = {"main.as", "a", "b", "c"};
constexpr size_t kFileCount = sizeof kNames / sizeof kNames[0];

class MemoryFiles : public FileSource {
  public:
    std::map<std::string, std::string> files;
    bool read(const std::string& path, std::string& content) override {
        const auto it = files.find(path);
        if (it == files.end()) return false;
        content = it->second;
        return true;
    }
};

// Variables of every type, plain and arrays of one and two dimensions, so that elements
// and the functions over them are evaluated too; any other name is never set.
class FixedEnvironment : public Environment {
  public:
    FixedEnvironment() {
        std::string error;
        const int32_t sizes[] = {4, 3};
        store_.dimension(store_.make("a"), ValueType::Int, sizes, 2, error);
        store_.dimension(store_.make("s"), ValueType::Text, sizes, 1, error);
        store_.dimension(store_.make("d"), ValueType::Real, sizes + 1, 1, error);
        store_.assign(store_.make("t"), Value::ofText("\x83\x5c:"), error);
        store_.assign(store_.make("x"), Value::ofReal(-1.5), error);
    }
    const Variable* variable(const Expr& name) const override {
        const int found = store_.find(name.text);
        return found < 0 ? nullptr : &store_.at(static_cast<size_t>(found));
    }
    int32_t counter() const override { return 2; }

  private:
    VariableStore store_;
};

using kvofuzz::check;

bool divides(const Expr& e) {
    if (e.left && divides(*e.left)) return true;
    for (const ExprPtr& argument : e.arguments)
        if (divides(*argument)) return true;
    for (const ExprStep& step : e.steps)
        if (step.op == ExprOp::Divide || step.op == ExprOp::Remainder || divides(*step.right))
            return true;
    return false;
}

void evaluateIfSafe(const Expr& e) {
    if (divides(e)) return;
    std::string error;
    const Value v = evaluate(e, FixedEnvironment(), error);
    check(v.isText() || v.text.empty(), "a number carries no text");
    check(!v.isText() || v.text.size() <= kMaxTextBytes, "a text stays within its bound");
}

// "name(line): message" with name a file of the program and line one of its lines.
void checkLoadError(const std::string& error, const Program& program, const MemoryFiles& files) {
    const size_t open = error.find("(");
    check(open != std::string::npos && open > 0, "a load error names a file");
    const std::string name = error.substr(0, open);
    bool known = false;
    for (const std::string& f : program.fileNames)
        known = known || f == name;
    check(known, "the named file is one of the program's");
    const size_t close = error.find("): ", open);
    check(close != std::string::npos && close > open + 1, "a load error names a line");
    const std::string digits = error.substr(open + 1, close - open - 1);
    check(digits.find_first_not_of("0123456789") == std::string::npos, "the line is a number");
    check(close + 3 < error.size(), "a load error says why");
    const long line = strtol(digits.c_str(), nullptr, 10);
    const size_t lines = kvotools::splitLines(files.files.at(name)).size();
    check(line >= 1 && static_cast<size_t>(line) <= (lines ? lines : 1),
          "the line is one of the file's");
}

void checkProgram(const Program& program) {
    const int size = static_cast<int>(program.statements.size());
    check(size > 0 && program.statements.back().kind == StatementKind::End,
          "a program ends in End");
    for (const auto& label : program.labels)
        check(label.second >= 0 && label.second <= size, "labels lie inside the program");
    for (const Statement& s : program.statements) {
        switch (s.kind) {
        case StatementKind::If:
        case StatementKind::Jump:
        case StatementKind::Goto:
        case StatementKind::Gosub:
        case StatementKind::Repeat:
            check(s.target >= 0 && s.target <= size, "jumps land inside the program");
            break;
        case StatementKind::Loop:
            check(s.target >= 0 && s.target < size &&
                      program.statements[static_cast<size_t>(s.target)].kind ==
                          StatementKind::Repeat,
                  "a loop goes back to its repeat");
            break;
        case StatementKind::Assign:
        case StatementKind::Wait:
            check(s.expr != nullptr, "assignments and waits have an expression");
            break;
        case StatementKind::Dim:
            check(!s.arguments.empty() && s.arguments.size() <= kMaxDimensions + 1u,
                  "a dim has one to four sizes (sdim a room more)");
            break;
        default:
            break;
        }
        if (s.kind == StatementKind::Assign || s.kind == StatementKind::Dim) {
            check(s.slot >= 0 && static_cast<size_t>(s.slot) < program.variableNames.size() &&
                      program.variableNames[static_cast<size_t>(s.slot)] == s.name,
                  "a statement's variable is its slot's");
        }
        if (s.kind == StatementKind::Assign)
            check(s.arguments.size() <= kMaxDimensions, "an element has at most 4 indices");
        if (s.expr) evaluateIfSafe(*s.expr);
        for (const ExprPtr& argument : s.arguments)
            evaluateIfSafe(*argument);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    MemoryFiles files;
    size_t start = 0;
    for (size_t i = 0; i < kFileCount && start <= input.size(); ++i) {
        const size_t sep = i + 1 < kFileCount ? input.find("%%%", start) : std::string::npos;
        const size_t end = sep == std::string::npos ? input.size() : sep;
        files.files[kNames[i]] = input.substr(start, end - start);
        start = sep == std::string::npos ? input.size() + 1 : sep + 3;
    }

    Program program;
    std::string error;
    if (loadProgram(kNames[0], files, program, error)) {
        check(error.empty(), "no error on success");
        checkProgram(program);
    } else {
        checkLoadError(error, program, files);
    }

    // The main file's first line as one expression, from its start.
    const std::string line = input.substr(0, input.find('\n'));
    size_t pos = 0;
    std::string exprError;
    const ExprPtr expr = parseExpression(line, pos, exprError);
    if (expr) {
        check(exprError.empty(), "no error on success");
        check(pos > 0 && pos <= line.size(), "an expression ends inside the text");
        evaluateIfSafe(*expr);
    } else {
        check(!exprError.empty(), "a failed expression says why");
    }
    return 0;
}
