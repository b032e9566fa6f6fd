/*
 * Turns a script and its includes into one flat list of statements in a single pass over the
 * lines. Control flow is kept as statement indices: a forward target is filled in when its block,
 * loop or line ends, and jumps to labels are resolved after the last file, so a goto may name a
 * label that comes later. The cursor, the position for messages and the open blocks are shared by
 * all files, so a block may open in one file and close in another. The first failure sets the
 * error text and ends the load.
 */
#include "script_program.h"

#include "common/text.h"
#include "instrument/device_name.h"

namespace kvorun {
namespace {

constexpr int kMaxIncludeDepth = 16; // a file that includes itself fails, it does not hang
// Files that include each other several times multiply: four small files of 200 include
// lines each would load 200^3 copies of the last. Loading stops at this many files.
constexpr size_t kMaxProgramFiles = 1024;

using kvotools::isBlank;
using kvotools::lowerAscii;
using kvotools::splitLines;

// A slash of either kind in front or a colon in second place is enough, so "c:x" counts as
// absolute and is not looked for under the main script's directory.
bool isAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() > 1 && path[1] == ':');
}

// Why a name was not read, where the reason is that it names a device.
std::string deviceNote(const std::string& name) {
    return kvo::namesDevice(name.c_str()) ? " (it names a device, not a file)" : "";
}

// Keeps the last slash so that a name can be appended directly: "a/b/main" gives "a/b/". A bare
// name gives an empty string, which leaves include names as they are.
std::string directoryOf(const std::string& path) {
    const size_t slash = kvotools::findLastChar(path, "/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

enum class BlockKind { If, Else, Repeat };

// A block or loop still open, the innermost last in blocks_. The target of its statement is filled
// in when it closes.
struct Block {
    BlockKind kind;
    int statement; // the If, the else's Jump, or the Repeat
    SourcePos pos;
};

// An if whose body is the rest of its line. One line can hold several, each waiting for its else
// or for the end of the line.
struct LineIf {
    int ifStatement;
    int elseJump = -1; // the Jump over the else-part, once an else was met
};

// Serves one load: the program, the open blocks and the position build up over the calls and are
// not reset.
class Compiler {
  public:
    Compiler(FileSource& files, Program& program, std::string& error)
        : files_(files), program_(program), error_(error), names_(program.variableNames) {}

    bool compileMain(const std::string& path) {
        mainDirectory_ = directoryOf(path);
        std::string content;
        if (!files_.read(path, content)) {
            error_ = path + ": cannot open the script" + deviceNote(path);
            return false;
        }
        program_.fileNames.push_back(path);
        // The main script is file 0, and its name must be in fileNames by now, because failAt
        // looks the name up by that index.
        if (!compileFile(0, content, 0)) return false;
        if (!blocks_.empty()) {
            // Reports the innermost open block at the line that opened it, since the end of the
            // script would not tell the reader where to look.
            const Block& open = blocks_.back();
            return failAt(open.pos, open.kind == BlockKind::Repeat ? "repeat without loop"
                                                                   : "'{' without a closing '}'");
        }
        // A label or a jump target at the very end of the script has the index of this End, so
        // there is a statement for it to land on.
        emitEnd();
        return resolveLabels();
    }

  private:
    FileSource& files_;
    Program& program_;
    std::string& error_;
    VariableNames names_;
    std::string mainDirectory_;
    std::vector<Block> blocks_;
    std::vector<LineIf> lineIfs_;
    // Jumps over an else-part that runs to the end of the line after a closed block; endLine gives
    // them their target.
    std::vector<int> lineElseJumps_;
    int pendingElse_ = -1; // an If whose block just closed: an else may follow
    SourcePos pos_;
    std::string text_;
    // The cursor in text_, shared and moved by the parsing helpers below.
    size_t at_ = 0;

    bool failAt(const SourcePos& pos, const std::string& message) {
        error_ = program_.fileNames[pos.file] + "(" + std::to_string(pos.line) + "): " + message;
        return false;
    }
    bool fail(const std::string& message) { return failAt(pos_, message); }

    // Gives back an index and not a reference, because the next push_back may move the statements.
    // Callers reach the statement again through at().
    int emit(StatementKind kind) {
        Statement s;
        s.kind = kind;
        s.pos = pos_;
        program_.statements.push_back(std::move(s));
        // Another statement after a '}' means that no else can follow it. Debug is the exception,
        // so that "_d 0,5 else {" on the line after the '}' still finds its if.
        if (kind != StatementKind::Debug) pendingElse_ = -1;
        return static_cast<int>(program_.statements.size()) - 1;
    }
    void emitEnd() {
        Statement s;
        s.kind = StatementKind::End;
        s.pos = pos_;
        program_.statements.push_back(std::move(s));
    }
    // The index the next emitted statement will get, used as the target for "just after what is
    // compiled so far".
    int next() const { return static_cast<int>(program_.statements.size()); }
    Statement& at(int index) { return program_.statements[static_cast<size_t>(index)]; }

    bool compileFile(int file, const std::string& content, int depth) {
        const std::vector<std::string> lines = splitLines(content);
        for (size_t i = 0; i < lines.size(); ++i) {
            pos_.file = file;
            // Counted from 1 for messages, apart from the file and line indices that a _d carries.
            pos_.line = static_cast<int>(i) + 1;
            if (!compileLine(lines[i], depth)) return false;
        }
        return true;
    }

    bool compileInclude(const std::string& line, int depth) {
        const size_t open = line.find('"');
        if (open == std::string::npos) return fail("#include without a file name");
        const size_t close = line.find('"', open + 1);
        // A missing closing quote is accepted, and the name then runs to the end of the line.
        const std::string name = line.substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        if (name.empty()) return fail("#include without a file name");
        // The main script has depth 0, so the deepest include that loads has depth 15.
        if (depth + 1 >= kMaxIncludeDepth) return fail("includes nested too deeply");
        // fileNames holds the main script too, so 1024 entries are that script and 1023 includes,
        // the number in the message. A file included twice counts twice.
        if (program_.fileNames.size() >= kMaxProgramFiles)
            return fail("too many includes (more than 1023)");
        std::string content;
        bool found = false;
        // The main script's directory is tried first, also for an include inside another include.
        // Only then is the name tried as it stands.
        if (!isAbsolute(name)) found = files_.read(mainDirectory_ + name, content);
        if (!found) found = files_.read(name, content);
        if (!found) return fail("cannot open include '" + name + "'" + deviceNote(name));
        const SourcePos includer = pos_;
        program_.fileNames.push_back(name);
        // Compiled in place, so the included statements stand between those before and after the
        // include line.
        if (!compileFile(static_cast<int>(program_.fileNames.size()) - 1, content, depth + 1))
            return false;
        // Needed when the include is the main script's last line: the closing End takes its
        // position from pos_, which would otherwise still name the included file.
        pos_ = includer;
        return true;
    }

    bool compileLine(const std::string& raw, int depth) {
        size_t first = 0;
        while (first < raw.size() && isBlank(raw[first]))
            ++first;
        // Matched on the raw line, before comments are stripped, so a "//" inside the quoted file
        // name is kept.
        if (raw.size() - first >= 8 && lowerAscii(raw.substr(first, 8)) == "#include")
            return compileInclude(raw.substr(first), depth);
        if (first < raw.size() && raw[first] == '#') return true; // other directives
        text_ = stripComment(raw);
        at_ = 0;
        bool ok = compileStatements();
        endLine();
        return ok;
    }

    // Sends the one-line ifs and elses of this line to the first statement after it. An if that
    // met an else already points to its else-part, so only the Jump over that part is left to fill
    // in.
    void endLine() {
        for (const LineIf& li : lineIfs_) {
            if (li.elseJump >= 0)
                at(li.elseJump).target = next();
            else
                at(li.ifStatement).target = next();
        }
        for (int jump : lineElseJumps_)
            at(jump).target = next();
        lineIfs_.clear();
        lineElseJumps_.clear();
    }

    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_]))
            ++at_;
    }
    bool atEnd() {
        skipBlanks();
        return at_ >= text_.size();
    }
    // Skips blanks before it looks, so at_ moves even though nothing is consumed. The end of the
    // line reads as '\0'.
    char peek() { return atEnd() ? '\0' : text_[at_]; }

    std::string word() {
        const size_t start = at_;
        at_ = nameEnd(text_, at_);
        return text_.substr(start, at_ - start);
    }
    // The '*' stays part of the name and the case is folded, so definitions and jumps match
    // however they are written.
    std::string label() { // at the '*'
        const size_t start = at_;
        at_ = nameEnd(text_, at_ + 1);
        return lowerAscii(text_.substr(start, at_ - start));
    }
    std::string restWord() { // the offending text, for a message
        const size_t start = at_;
        while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != ':')
            ++at_;
        return text_.substr(start, at_ - start);
    }

    bool expression(ExprPtr& out) {
        std::string message;
        out = parseExpression(text_, at_, message, &names_);
        return out ? true : fail(message);
    }

    // Returns false without setting an error, so that the caller can say which number is missing.
    bool integer(int32_t& out) {
        skipBlanks();
        const bool negative = at_ < text_.size() && text_[at_] == '-';
        if (negative) ++at_;
        if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
        int64_t value = 0;
        // No further digit is taken once value has reached 2^32, which keeps the 64-bit sum far
        // from overflow. Digits beyond that stay unread for whatever is parsed next.
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && value < 1LL << 32)
            value = value * 10 + (text_[at_++] - '0');
        out = static_cast<int32_t>(negative ? -value : value);
        return true;
    }

    // A statement may be followed by a colon, a closing brace or the end of the line.
    bool endOfStatement() {
        const char c = peek();
        if (c == '\0' || c == ':' || c == '}') return true;
        return fail("unexpected '" + restWord() + "'");
    }

    // Each handler leaves at_ behind what it took. The branches that continue skip endOfStatement,
    // so a label, a _d, an else, a '}' or an if can be followed on the same line without a colon;
    // the others need a colon, a '}' or the end of the line.
    bool compileStatements() {
        while (true) {
            while (peek() == ':')
                ++at_;
            if (atEnd()) return true;
            const char c = text_[at_];
            if (c == '}') {
                ++at_;
                if (!closeBlock()) return false;
                continue; // "} else {" needs no colon
            }
            // The '{' of an if or an else is consumed by compileIf or compileElse, so one met here
            // belongs to nothing.
            if (c == '{') return fail("unexpected '{'");
            if (c == '*') {
                // A label; a blank after it starts the next statement.
                if (!defineLabel(label())) return false;
                continue;
            }
            if (!isNameStart(c)) return fail("unknown statement '" + restWord() + "'");
            const size_t wordStart = at_;
            const std::string name = word();
            const std::string key = lowerAscii(name);
            bool ok;
            if (key == "_d") {
                ok = compileDebug();
                if (!ok) return false;
                continue; // "_d F,L stmt": a blank may start the next statement
            }
            if (key == "else") {
                if (!compileElse()) return false;
                continue;
            }
            if (key == "if")
                ok = compileIf();
            else if (key == "mes")
                ok = compileMes();
            else if (key == "goto" || key == "gosub")
                ok = compileJump(key == "goto");
            else if (key == "return")
                ok = emit(StatementKind::Return) >= 0;
            else if (key == "end")
                ok = emit(StatementKind::End) >= 0;
            else if (key == "repeat")
                ok = compileRepeat();
            else if (key == "loop")
                ok = compileLoop();
            else if (key == "wait")
                ok = compileWait();
            else if (key == "dim" || key == "sdim" || key == "ddim")
                ok = compileDim(key);
            else
                ok = compileAssign(name, wordStart);
            if (!ok) return false;
            if (key == "if") continue; // its body follows on the line
            if (!endOfStatement()) return false;
        }
    }

    bool compileDebug() {
        int32_t file, line;
        if (!integer(file)) return fail("_d needs a file index");
        if (peek() != ',') return fail("_d needs a file index and a line index");
        ++at_;
        if (!integer(line)) return fail("_d needs a line index");
        const int s = emit(StatementKind::Debug);
        at(s).file = file;
        at(s).line = line;
        return true;
    }

    bool defineLabel(const std::string& name) {
        if (name.size() < 2) return fail("label without a name");
        // One table serves all files, so a file that defines a label cannot be included twice.
        if (program_.labels.count(name)) return fail("label '" + name + "' defined twice");
        // The label stands for the statement that comes next, which may be on a later line or in
        // another file.
        program_.labels[name] = next();
        return true;
    }

    bool compileIf() {
        ExprPtr cond;
        if (!expression(cond)) return false;
        // Emitted before its body, with the target still open: closeBlock, compileElse or endLine
        // fills in where a false condition goes.
        const int s = emit(StatementKind::If);
        at(s).expr = cond;
        if (peek() == '{') {
            ++at_;
            return openBlock(BlockKind::If, s);
        }
        if (peek() == ':' || peek() == '\0') {
            lineIfs_.push_back({s}); // the rest of the line is its body
            return true;
        }
        return fail("unexpected '" + restWord() + "' after the condition");
    }

    // Serves an else after a closed block, known by pendingElse_, and an else within a one-line
    // if. The block form is tried first, so in "if a : if b { ... } else ..." the else belongs to
    // b.
    bool compileElse() {
        if (pendingElse_ >= 0) {
            // Copied before the Jump is emitted, because emit clears pendingElse_.
            const int ifStatement = pendingElse_;
            const int jump = emit(StatementKind::Jump);
            // Replaces the target closeBlock gave, so that a false condition lands behind the
            // Jump. With the If at 3, its body at 4 and the Jump at 5, the target changes from 5
            // to 6.
            at(ifStatement).target = next();
            if (peek() == '{') {
                ++at_;
                return openBlock(BlockKind::Else, jump);
            }
            lineElseJumps_.push_back(jump); // the rest of the line is the else-part
            return true;
        }
        // Searched from the back, so an else joins the nearest if that has none yet. In "if a :
        // mes 1 : else : mes 2" the If is 0, the first Mes 1, the Jump 2 and the second Mes 3: the
        // If's target becomes 3, and endLine sets the Jump's to 4.
        for (auto it = lineIfs_.rbegin(); it != lineIfs_.rend(); ++it) {
            if (it->elseJump >= 0) continue;
            it->elseJump = emit(StatementKind::Jump);
            at(it->ifStatement).target = next();
            return true;
        }
        return fail("else without if");
    }

    bool openBlock(BlockKind kind, int statement) {
        if (blocks_.size() >= kMaxBlockNesting) return fail("blocks nested too deeply");
        blocks_.push_back({kind, statement, pos_});
        return true;
    }

    bool closeBlock() {
        if (blocks_.empty()) return fail("'}' without an open block");
        const Block block = blocks_.back();
        if (block.kind == BlockKind::Repeat) return fail("'}' inside repeat (loop expected)");
        blocks_.pop_back();
        // For an if this is where a false condition goes; for an else it is where the Jump at the
        // end of the if-part goes.
        at(block.statement).target = next();
        // Only an if's block can take an else, so a second else after an else's block does not
        // pair with that if again.
        pendingElse_ = block.kind == BlockKind::If ? block.statement : -1;
        return true;
    }

    bool compileMes() {
        const int s = emit(StatementKind::Mes);
        const char c = peek();
        if (c == '\0' || c == ':' || c == '}') return true; // an empty line
        // Parsed straight into the statement, which works because parsing an expression emits
        // nothing that could move the list.
        return expression(at(s).expr);
    }

    bool compileJump(bool isGoto) {
        if (peek() != '*') return fail(std::string(isGoto ? "goto" : "gosub") + " needs a label");
        const std::string name = label();
        const int s = emit(isGoto ? StatementKind::Goto : StatementKind::Gosub);
        // Only the name is stored, since the label may not be defined yet; resolveLabels turns it
        // into an index.
        at(s).name = name;
        return true;
    }

    bool compileRepeat() {
        const int s = emit(StatementKind::Repeat);
        const char c = peek();
        // The count is optional, and without one expr is left unset.
        if (c != '\0' && c != ':' && c != '}' && !expression(at(s).expr)) return false;
        return openBlock(BlockKind::Repeat, s);
    }

    bool compileLoop() {
        if (blocks_.empty() || blocks_.back().kind != BlockKind::Repeat)
            return fail(blocks_.empty() ? "loop without repeat" : "loop inside an open '{'");
        const int repeat = blocks_.back().statement;
        blocks_.pop_back();
        const int s = emit(StatementKind::Loop);
        // The two point at each other's far side: with the Repeat at 4 and the Loop at 7, the
        // Loop's target is 4 and the Repeat's is 8, the first statement after the loop.
        at(s).target = repeat;
        at(repeat).target = next();
        return true;
    }

    bool compileWait() {
        const int s = emit(StatementKind::Wait);
        return expression(at(s).expr);
    }

    // Why a name cannot be a variable that a statement sets, or "".
    static std::string notAssignable(const std::string& key) {
        if (key == "cnt") return "cnt cannot be assigned";
        if (findFunction(key)) return "'" + key + "' is a function, not a variable";
        return "";
    }

    // "(e, ...)" after a variable's name: the indices of one of its elements.
    bool indices(std::vector<ExprPtr>& out) {
        ++at_; // the '('
        while (true) {
            // Tested before another index is parsed, so the message comes at the first one too
            // many.
            if (out.size() == static_cast<size_t>(kMaxDimensions))
                return fail("at most " + std::to_string(kMaxDimensions) + " indices");
            ExprPtr index;
            if (!expression(index)) return false;
            out.push_back(std::move(index));
            if (peek() != ',') break;
            ++at_;
        }
        if (peek() != ')') return fail("')' expected");
        ++at_;
        return true;
    }

    // Takes any statement that begins with a name that is not a statement word. Nothing is emitted
    // until the whole of it has parsed and the name is known to be assignable.
    bool compileAssign(const std::string& name, size_t wordStart) {
        AssignOp op;
        ExprPtr value;
        std::vector<ExprPtr> elementIndices;
        const std::string key = lowerAscii(name);
        if (peek() == '(' && !indices(elementIndices)) return false;
        skipBlanks();
        const std::string rest = text_.substr(at_, 2);
        if (rest == "++" || rest == "--") {
            at_ += 2;
            // x++ is stored as x += 1 with a constant 1 as its value, so it needs no operator of
            // its own.
            auto one = std::make_shared<Expr>();
            one->number = 1;
            value = one;
            op = rest == "++" ? AssignOp::Add : AssignOp::Subtract;
        } else {
            if (rest == "+=")
                op = AssignOp::Add;
            else if (rest == "-=")
                op = AssignOp::Subtract;
            else if (rest.size() && rest[0] == '=' && rest != "==")
                op = AssignOp::Set;
            else {
                // Goes back to the name so that the message quotes the statement's start: "foo
                // bar" is reported as 'foo'.
                at_ = wordStart;
                return fail("unknown statement '" + restWord() + "'");
            }
            at_ += op == AssignOp::Set ? 1 : 2;
            if (!expression(value)) return false;
        }
        // Tested after the operator, so "strlen x" is an unknown statement while "strlen = 1" is
        // told that strlen is a function.
        const std::string why = notAssignable(key);
        if (!why.empty()) return fail(why);
        const int s = emit(StatementKind::Assign);
        at(s).name = key;
        at(s).slot = names_.slot(key);
        at(s).arguments = std::move(elementIndices);
        at(s).assign = op;
        at(s).expr = value;
        return true;
    }

    // dim name, n1 [, n2 ...]; ddim the same; sdim name, room [, n1 ...] (a text's room in
    // bytes first, as the language's sdim takes it).
    bool compileDim(const std::string& word) {
        skipBlanks();
        if (at_ >= text_.size() || !isNameStart(text_[at_]))
            return fail(word + " needs a variable's name");
        // The parameter hides the method of the same name, hence this->.
        const std::string key = lowerAscii(this->word());
        const std::string why = notAssignable(key);
        if (!why.empty()) return fail(why);
        // A line starting with such a word is compiled as that statement, so an array of this name
        // could not be assigned to.
        if (isStatementWord(key)) return fail("'" + key + "' is a statement, not a variable");
        const int most = kMaxDimensions + (word == "sdim" ? 1 : 0);
        std::vector<ExprPtr> sizes;
        while (peek() == ',') {
            ++at_;
            if (static_cast<int>(sizes.size()) == most)
                return fail(word + " takes at most " + std::to_string(kMaxDimensions) +
                            " sizes (an array has up to " + std::to_string(kMaxDimensions) +
                            " dimensions)");
            ExprPtr size;
            if (!expression(size)) return false;
            sizes.push_back(std::move(size));
        }
        if (sizes.empty()) return fail(word + " needs a size after the name");
        const int s = emit(StatementKind::Dim);
        at(s).name = key;
        at(s).slot = names_.slot(key);
        at(s).arguments = std::move(sizes);
        at(s).dimType = word == "dim"    ? ValueType::Int
                        : word == "ddim" ? ValueType::Real
                                         : ValueType::Text;
        return true;
    }

    // Runs once everything is compiled, since a jump may name a label of any file. A failure is
    // placed at the jump itself, because pos_ has moved on to the end of the script.
    bool resolveLabels() {
        for (Statement& s : program_.statements) {
            if (s.kind != StatementKind::Goto && s.kind != StatementKind::Gosub) continue;
            auto it = program_.labels.find(s.name);
            if (it == program_.labels.end()) return failAt(s.pos, "unknown label '" + s.name + "'");
            s.target = it->second;
        }
        return true;
    }
};

} // namespace

// A name that reaches a device is no script (the plug-in's rule): reading COM1 or CON
// would wait on the port or the console for ever.
bool DiskFiles::read(const std::string& path, std::string& content) {
    // Emptied first, so a refused device name does not leave the text of an earlier read behind.
    content.clear();
    return !kvo::namesDevice(path.c_str()) && kvotools::readWholeFile(path, content);
}

// The comparison is exact, so the word must already be in lower case.
bool isStatementWord(const std::string& word) {
    // The words compileStatements takes as statements; any other name starts an assignment.
    static const char* const kWords[] = {"_d",  "else",   "if",   "mes",  "goto", "gosub", "return",
                                         "end", "repeat", "loop", "wait", "dim",  "sdim",  "ddim"};
    for (const char* w : kWords)
        if (word == w) return true;
    return false;
}

// Cuts at the first ';' or "//" outside a quoted text: in mes "a;b" ; note the first ';' is kept
// and the second ends the line. Quotes are followed within one line only.
std::string stripComment(const std::string& line) {
    bool inText = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (kvotools::charLength(line, i) == 2) { // neither byte ends a text or starts a note
            ++i;
            continue;
        }
        if (inText) {
            // Without this skip the quote in \" would end the text early, and a ';' later in the
            // same text would be taken for a comment.
            if (c == '\\')
                ++i; // an escaped byte, a quote included
            else if (c == '"')
                inText = false;
            continue;
        }
        if (c == '"')
            inText = true;
        else if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/'))
            return line.substr(0, i);
    }
    return line;
}

bool loadProgram(const std::string& mainPath, FileSource& files, Program& program,
                 std::string& error) {
    // Whatever the caller's program held is dropped first. After a failure it keeps what was
    // compiled up to that point, with jump targets possibly unset, so it is fit to run only when
    // the result is true.
    program = Program();
    error.clear();
    Compiler compiler(files, program, error);
    return compiler.compileMain(mainPath);
}

} // namespace kvorun
