#include "kvorun/value_answers.h"

#include <algorithm>

#include "common/text.h"
#include "kvorun/debugger_eval.h"
#include "kvorun/expression.h"
#include "kvorun/script_program.h"

namespace kvorun {
namespace {

using kvotools::Fields;

InspectReply failed(const std::string& message) {
    return {KVO_INSPECT_FAILED, {message}};
}

// ---- Version 1 ----------------------------------------------------------------------

// Version 1 of the convention knows no arrays: an array is told as one variable, its type
// the element type with the sizes ("int(10)", "str(2,3)"), its value its first elements in
// a row (valueSummary), enough to recognise it.
std::string typeText(const Variable& v) {
    std::string type = typeWord(v.type);
    return v.array ? type + "(" + dimsText(v) + ")" : type;
}

// ---- Both versions --------------------------------------------------------------------

// A single value: type and value, with its dims ("": not an array) from version 2 on. Put in
// place at the end of out: the variables' answer holds 10,000 of them.
void appendTyped(const Value& v, uint32_t version, Fields& out) {
    out.push_back(typeWord(v.type));
    if (version >= 2) out.emplace_back();
    out.push_back(valueText(v));
}

// A variable as version 2 tells it: an array by its type and sizes, with no value.
void appendTyped(const Variable& v, Fields& out) {
    if (!v.array) return appendTyped(v.element(0), 2, out);
    out.push_back(typeWord(v.type));
    out.push_back(dimsText(v));
    out.emplace_back();
}

Fields typed(const Value& v, uint32_t version) {
    Fields f;
    appendTyped(v, version, f);
    return f;
}

Fields typed(const Variable& v) {
    Fields f;
    appendTyped(v, f);
    return f;
}

bool evaluateText(const std::string& text, const ScriptState& script, Value& value,
                  std::string& error) {
    const ExprPtr expr = parseWholeExpression(text, error);
    if (!expr) return false;
    value = evaluateForDebugger(*expr, script, error);
    return error.empty();
}

InspectReply variables(const ScriptState& state, uint32_t version) {
    InspectReply reply;
    const VariableStore& store = state.variables();
    const std::vector<uint32_t>& byName = store.byName();
    // Room for all at once: 10,000 of them take a few milliseconds.
    reply.fields.reserve((version < 2 ? 3 : 4) * byName.size());
    for (uint32_t index : byName) {
        const Variable& v = store.at(index);
        if (v.version == 0) continue; // never set
        reply.fields.push_back(v.name);
        if (version < 2) {
            reply.fields.push_back(typeText(v));
            reply.fields.push_back(valueSummary(v));
            continue;
        }
        appendTyped(v, reply.fields);
    }
    return reply;
}

InspectReply loops(const ScriptState& state) {
    InspectReply reply;
    for (const ScriptState::Loop& l : state.loops())
        reply.fields.insert(reply.fields.end(), {std::to_string(l.counter), std::to_string(l.limit),
                                                 std::to_string(l.file), std::to_string(l.line)});
    return reply;
}

InspectReply gosubStack(const ScriptState& state) {
    InspectReply reply;
    for (const ScriptState::Call& c : state.calls())
        reply.fields.insert(reply.fields.end(),
                            {c.label, std::to_string(c.file), std::to_string(c.line)});
    return reply;
}

InspectReply evaluateRequest(const std::string& text, const ScriptState& state, uint32_t version) {
    std::string error;
    const ExprPtr expr = parseWholeExpression(text, error);
    if (!expr) return failed(error);
    // An array's name is the array from version 2 on (version 1 reads its first element).
    if (version >= 2)
        if (const Variable* array = namedArray(*expr, state))
            return {KVO_INSPECT_OK, typed(*array)};
    const Value value = evaluateForDebugger(*expr, state, error);
    if (!error.empty()) return failed(error);
    return {KVO_INSPECT_OK, typed(value, version)};
}

bool isName(const std::string& name) {
    return !name.empty() && isNameStart(name[0]) && nameEnd(name, 0) == name.size();
}

// Why a name cannot be set, or "" when it can.
std::string refusedName(const std::string& written, const std::string& key) {
    if (key == "cnt") return "cnt cannot be assigned";
    if (isStatementWord(key)) return "'" + written + "' is a statement, not a variable";
    if (findFunction(key)) return "'" + written + "' is a function, not a variable";
    return std::string();
}

// name = expression, as the statement would do it: the variable takes the value's type.
InspectReply assignVariable(const std::string& name, const std::string& text, ScriptState& state,
                            uint32_t version) {
    const std::string key = kvotools::lowerAscii(name);
    const std::string refused = refusedName(name, key);
    if (!refused.empty()) return failed(refused);
    Value value;
    std::string error;
    if (!evaluateText(text, state, value, error)) return failed(error);
    VariableStore& store = state.variables();
    const size_t index = store.make(key);
    if (!store.assign(index, std::move(value), error)) return failed(error);
    const Variable& v = store.at(index);
    return {KVO_INSPECT_OK, version < 2 ? typed(v.element(0), version) : typed(v)};
}

// name(i...) = expression, as the statement would do it: the element keeps the array's type.
InspectReply assignElement(const Expr& target, const std::string& written, const std::string& text,
                           ScriptState& state) {
    const std::string refused = refusedName(written, target.text);
    if (!refused.empty()) return failed(refused);
    VariableStore& store = state.variables();
    std::string error;
    int32_t indices[kMaxDimensions];
    if (target.arguments.size() > static_cast<size_t>(kMaxDimensions) ||
        !evaluateIndicesForDebugger(target.arguments, state, indices, error))
        return failed(error.empty() ? "more indices than an array has dimensions" : error);
    Value value;
    if (!evaluateText(text, state, value, error)) return failed(error);
    const size_t index = store.make(target.text);
    size_t flat = 0;
    if (!flatIndex(store.at(index), target.text, indices, static_cast<int>(target.arguments.size()),
                   flat, error) ||
        !store.assignElement(index, flat, std::move(value), error))
        return failed(error);
    return {KVO_INSPECT_OK, typed(store.at(index).element(flat), 2)};
}

InspectReply assign(const std::string& name, const std::string& text, ScriptState& state,
                    uint32_t version) {
    if (isName(name)) return assignVariable(name, text, state, version);
    if (version < 2 && name.find('(') != std::string::npos)
        return failed("'" + name + "': only a whole variable can be set here, not an element");
    std::string error;
    const ExprPtr target = version >= 2 ? parseWholeExpression(name, error) : nullptr;
    if (target && target->op == ExprOp::Element) return assignElement(*target, name, text, state);
    if (version >= 2 && name.find('(') != std::string::npos)
        return failed("'" + name + "' is neither a variable nor one of its elements");
    return failed("'" + name + "' is not a variable name");
}

// A decimal number of a request's field ("0", "100"), within 32 bits.
bool decimal(const std::string& text, size_t& out) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX) return false;
    out = static_cast<size_t>(n);
    return true;
}

// An element's index as the language writes it between the parentheses: "3", "1,2".
std::string indexText(const Variable& v, size_t flat) {
    std::string text;
    for (int k = 0; k < v.dimensions; ++k) {
        const size_t size = static_cast<size_t>(v.sizes[k]);
        text += (k ? "," : "") + std::to_string(flat % size);
        flat /= size;
    }
    return text;
}

// A page of an array's elements: from start, at most count, fewer at its end. The page is
// built only as far as the answer's buffer goes (and a little past, so that it says it is
// cut): a count of millions costs no more than the answer can carry.
InspectReply elements(const std::string& text, const std::string& startText,
                      const std::string& countText, const ScriptState& state, uint32_t room) {
    std::string error;
    const ExprPtr expr = parseWholeExpression(text, error);
    if (!expr) return failed(error);
    const Variable* array = namedArray(*expr, state);
    if (!array) return failed("'" + text + "' is not an array");
    size_t start = 0, count = 0;
    if (!decimal(startText, start) || !decimal(countText, count))
        return failed("the start and the count of elements are decimal numbers");
    InspectReply reply;
    const size_t end = start < array->count() ? start + std::min(count, array->count() - start) : 0;
    const char* type = typeWord(array->type);
    size_t bytes = 0;
    for (size_t i = start; i < end && bytes <= room; ++i) {
        reply.fields.push_back(indexText(*array, i));
        reply.fields.emplace_back(type);
        reply.fields.push_back(valueText(array->element(i)));
        for (size_t f = reply.fields.size() - 3; f < reply.fields.size(); ++f)
            bytes += 4 + reply.fields[f].size();
    }
    return reply;
}

InspectReply check(const std::string& text) {
    std::string error;
    if (!parseWholeExpression(text, error)) return failed(error);
    return {KVO_INSPECT_OK, {}};
}

} // namespace

InspectReply answerInspection(const kvotools::InspectRequest& request, ScriptState* paused,
                              const StopReason& reason) {
    const int count = kvotools::requestFieldCount(request.kind, request.version);
    if (count < 0) return {KVO_INSPECT_UNKNOWN_KIND, {}};
    if (static_cast<size_t>(count) != request.fields.size()) return {KVO_INSPECT_MALFORMED, {}};
    if (!paused) return {KVO_INSPECT_NOT_PAUSED, {}};
    const uint32_t version = request.version;
    const Fields& f = request.fields;
    switch (request.kind) {
    case KVO_INSPECT_VARIABLES:
        return variables(*paused, version);
    case KVO_INSPECT_LOOPS:
        return loops(*paused);
    case KVO_INSPECT_EVALUATE:
        return evaluateRequest(f[0], *paused, version);
    case KVO_INSPECT_ASSIGN:
        return assign(f[0], f[1], *paused, version);
    case KVO_INSPECT_GOSUB_STACK:
        return gosubStack(*paused);
    case KVO_INSPECT_ELEMENTS:
        return elements(f[0], f[1], f[2], *paused, request.answerSize);
    case KVO_INSPECT_STOP_REASON:
        return {KVO_INSPECT_OK, stopReasonFields(reason)};
    case KVO_INSPECT_CHECK:
        return check(f[0]);
    default:
        return {KVO_INSPECT_UNKNOWN_KIND, {}};
    }
}

} // namespace kvorun
