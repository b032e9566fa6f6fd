// The paused script's values, asked of the host (include/kvodebug_values.h, host_values.h):
// scopes, variables, setVariable and evaluate, and what a stop needs of them (a breakpoint's
// condition, a logpoint's {expression}). The language's variables are all global, so every
// frame shows the same one scope, "Globals" (VS Code opens the first scope by itself): the
// open loops' counters first, innermost first ("cnt", then "cnt (outer)", ..., read only,
// the loop's place in the type), then the script's variables by name, paged by start and
// count. An array (a host of version 2) expands into its elements, "a(0)", "a(1)" ... or
// "a(0,0)", "a(1,0)" ..., asked of the host a page at a time; an element can be set.
//
// A host that does not inspect shows no scopes, and the first time that is known the
// adapter says why (one console line), takes back the capabilities that need values (a
// capabilities event, which clients merge) and the breakpoints with a condition (a
// breakpoint event each, unverified with why); logpoints print their braces as written.
// A host of version 1 has values but decides no watches: that capability is taken back.
// A value's type goes only to a client that said it shows one (supportsVariableType).
// A list the host cut ends in an entry that says what is missing, and a console line says
// it once a stop; the host's control bytes are shown escaped (value_text.h).
#include "kvodbg/dap/adapter.h"

#include <algorithm>

#include "kvodbg/dap/json_text.h"
#include "kvodbg/dap/requests.h"
#include "kvodbg/values/value_text.h"

using nlohmann::json;

namespace kvodbg {
namespace {

// The elements a client that does not page gets of an array asked for whole.
constexpr size_t kUnpagedElements = 10000;

// What a failed question to the host is answered with: a text the host's language refuses,
// or one that cannot be sent (too long, or a character the host's code page cannot write),
// is a refused expression.
ErrorId errorOf(InspectOutcome outcome) {
    switch (outcome) {
    case InspectOutcome::HostError:
    case InspectOutcome::BadRequest:
        return ErrorId::ExpressionRefused;
    case InspectOutcome::NoHost:
        return ErrorId::CannotEvaluate;
    default:
        return ErrorId::NoValues;
    }
}

// The last entry of a list the host cut: what did not come.
json cutEntry(const std::string& why) {
    return {{"name", "..."},
            {"value", why},
            {"presentationHint", {{"attributes", json::array({"readOnly"})}}},
            {"variablesReference", 0}};
}

// Whether a name can be given to the host as it is, to be evaluated.
bool writable(const std::string& name) {
    return shownText(name) == name;
}

// A cut list has one entry more: what did not come.
template <class T> size_t withCut(const InspectResult<T>& list) {
    return list.value.size() + (list.outcome == InspectOutcome::Cut ? 1 : 0);
}

} // namespace

// ---- What is known of the host ----------------------------------------------------------------

void DapAdapter::learnHost() {
    values_.learn();
    toldValues();
    if (versionTold_ || values_.support() != HostSupport::Inspects || values_.takesActions())
        return;
    versionTold_ = true;
    event("capabilities", {{"capabilities", capabilitiesWithout(Needs::Actions)}});
}

void DapAdapter::toldValues() {
    output("console", values_.takeCutNotice());
    const std::string why = values_.takeNotice();
    if (why.empty()) return;
    output("console", why + "\n");
    versionTold_ = true;
    event("capabilities", {{"capabilities", capabilitiesWithout(Needs::Values)}});
    for (const Breakpoint& b :
         breakpoints_.refuseConditions("a condition is evaluated by the host, and this host does "
                                       "not show the script's values"))
        event("breakpoint",
              {{"reason", "changed"}, {"breakpoint", breakpointBody(b, source(b.files[0]))}});
}

ConditionVerdict DapAdapter::testCondition(const std::string& condition) {
    return conditionVerdict(values_.evaluate(condition), kvotools::kUtf8CodePage);
}

std::string DapAdapter::renderLog(const std::vector<LogPiece>& pieces) {
    return renderLogMessage(pieces, [this](const std::string& expression) {
        LogValue v;
        if (values_.support() == HostSupport::DoesNot) return v; // Unavailable
        const InspectResult<InspectValue> r = values_.evaluate(expression);
        if (r.ok()) {
            v.kind = LogValue::Kind::Value;
            v.text = r.value.value;
        } else if (r.outcome != InspectOutcome::NoHost) {
            v.kind = LogValue::Kind::Error;
            v.text = r.message;
        }
        return v;
    });
}

std::string DapAdapter::loopRowName(size_t fromInnermost) {
    if (fromInnermost == 0) return "cnt";
    return fromInnermost == 1 ? "cnt (outer)" : "cnt (outer " + std::to_string(fromInnermost) + ")";
}

bool DapAdapter::isLoopRow(const std::string& name) {
    return name == "cnt" || name.compare(0, 10, "cnt (outer") == 0;
}

int DapAdapter::arrayReference(const std::string& expression, const std::string& type,
                               const std::string& dims) {
    // 2,500 arrays among 10,000 globals are looked up at every listing of a page: an entry
    // is made only for one not seen at this stop.
    const auto known = arrayIndex_.find(expression);
    if (known != arrayIndex_.end()) return kArrayReferences + known->second;
    arrayIndex_.emplace(expression, static_cast<int>(arrays_.size()));
    arrays_.push_back({expression, type, dims});
    return kArrayReferences + static_cast<int>(arrays_.size()) - 1;
}

// ---- Requests ---------------------------------------------------------------------------------

void DapAdapter::scopes(const json& r) {
    ScopesArguments args;
    if (!readOrFail(r, args) || !knownFrame(r, args.frameId)) return;
    const auto& globals = values_.globals();
    const auto& loops = values_.loops();
    toldValues();
    json scopes = json::array();
    if (globals.outcome != InspectOutcome::NoHost)
        scopes.push_back({{"name", "Globals"},
                          {"variablesReference", kGlobalsReference},
                          {"namedVariables", withCut(loops) + withCut(globals)},
                          {"expensive", false}});
    respond(r, {{"scopes", scopes}});
}

void DapAdapter::variables(const json& r) {
    VariablesArguments args;
    if (!readOrFail(r, args)) return;
    if (args.variablesReference == kGlobalsReference) return globalVariables(r, args);
    if (args.variablesReference >= kArrayReferences &&
        static_cast<size_t>(args.variablesReference - kArrayReferences) < arrays_.size())
        return elementVariables(r, args);
    fail(r, ErrorId::BadArguments,
         "variables: 'variablesReference' " + std::to_string(args.variablesReference) +
             " names no scope or value of this stop");
}

namespace {

// The rows from start, count of them (all when 0), of a list of total.
void page(const VariablesArguments& args, size_t total, size_t& start, size_t& end) {
    start = args.start < 0 ? 0 : std::min(total, static_cast<size_t>(args.start));
    end = args.count <= 0 ? total : std::min(total, start + static_cast<size_t>(args.count));
}

// Whether a list the host answered can be shown: whole, cut (what came), or none at all
// from a host that does not inspect.
template <class T> bool shown(const InspectResult<T>& r) {
    return r.ok() || r.outcome == InspectOutcome::Cut || r.outcome == InspectOutcome::NoHost;
}

} // namespace

// The Globals, start and count as asked: the loops' counters, then the variables, written as
// text, since there may be 10,000 of them.
void DapAdapter::globalVariables(const json& r, const VariablesArguments& args) {
    const auto& globals = values_.globals();
    const auto& loops = values_.loops();
    toldValues();
    if (!shown(globals)) return fail(r, ErrorId::NoValues, "variables: " + globals.message);
    if (!shown(loops)) return fail(r, ErrorId::NoValues, "variables: " + loops.message);
    const size_t counters = loops.value.size();
    const size_t loopRows = withCut(loops); // the counters, and what did not come of them
    const size_t total = args.filter == "indexed" ? 0 : loopRows + withCut(globals);
    size_t start = 0, end = 0;
    page(args, total, start, end);
    std::string& body = listing_; // kept from listing to listing, as the messages' buffers are
    body.assign("{\"variables\":[");
    body.reserve(body.size() + (end - start) * 96);
    for (size_t i = start; i < end; ++i) {
        if (i > start) body += ',';
        if (i >= counters && i < loopRows) {
            body += cutEntry(loops.message).dump(-1, ' ', false, json::error_handler_t::replace);
            continue;
        }
        if (i == loopRows + globals.value.size()) {
            body += cutEntry(globals.message).dump(-1, ' ', false, json::error_handler_t::replace);
            continue;
        }
        if (i < counters) {
            // Innermost first: the one cnt reads.
            const size_t inner = counters - 1 - i;
            const LoopCounter& l = loops.value[inner];
            std::string where = l.limit >= 0 ? "repeat " + std::to_string(l.limit) : "repeat";
            if (l.file >= 0 && static_cast<size_t>(l.file) < files_.size() && l.line >= 0)
                where += " at " + files_[l.file].name + ":" + std::to_string(clientLine(l.line));
            body += "{\"name\":";
            appendJsonString(body, loopRowName(i));
            body += ",\"value\":\"" + std::to_string(l.counter) + "\"";
            if (variableTypes_) {
                body += ",\"type\":";
                appendJsonString(body, where);
            }
            // The innermost loop's counter is what cnt reads (a cut list may lack it).
            if (i == 0 && loops.ok()) body += ",\"evaluateName\":\"cnt\"";
            body += ",\"presentationHint\":{\"kind\":\"virtual\",\"attributes\":[\"readOnly\"]},"
                    "\"variablesReference\":0}";
            continue;
        }
        const HostVariable& v = globals.value[i - loopRows];
        const bool array = !v.dims.empty();
        // Most names, types and values are shown as they came, without a copy: only a text,
        // an array and one holding a control byte are made anew.
        const auto asShown = [](const std::string& text, std::string& made) -> const std::string& {
            if (shownAsIs(text)) return text;
            made = shownText(text);
            return made;
        };
        std::string made, madeName, madeType;
        const std::string& shown =
            array             ? (made = arrayText(v.type, v.dims))
            : v.type == "str" ? (made = shownValue({v.type, v.value}, kvotools::kUtf8CodePage))
                              : asShown(v.value, made);
        body += "{\"name\":";
        appendJsonString(body, asShown(v.name, madeName));
        body += ",\"value\":";
        appendJsonString(body, shown);
        if (variableTypes_) {
            body += ",\"type\":";
            appendJsonString(body, array ? made : asShown(v.type, madeType));
        }
        // A name the language cannot write is not one to evaluate.
        if (writable(v.name)) {
            body += ",\"evaluateName\":";
            appendJsonString(body, v.name);
        }
        if (array) {
            body +=
                ",\"variablesReference\":" + std::to_string(arrayReference(v.name, v.type, v.dims));
            // Only a client that pages asks for the elements by start and count.
            if (paging_) body += ",\"indexedVariables\":" + std::to_string(elementCount(v.dims));
            body += "}";
        } else {
            body += ",\"variablesReference\":0}";
        }
    }
    body += "]}";
    out_.respondWithText(r, body);
}

// An array's elements, a page as asked (a client that pages asks one of 100 at a time): each
// named as the language writes it, so that Add to Watch and Copy as Expression work.
void DapAdapter::elementVariables(const json& r, const VariablesArguments& args) {
    const ArrayReference a =
        arrays_[static_cast<size_t>(args.variablesReference - kArrayReferences)];
    const size_t total = args.filter == "named" ? 0 : elementCount(a.dims);
    size_t start = 0, end = 0;
    page(args, total, start, end);
    // A client that does not page asks for all of them at once: the first ones of a large
    // array, as many as a list shows to be read.
    if (!paging_ && args.count <= 0 && end - start > kUnpagedElements)
        end = start + kUnpagedElements;
    std::string body = "{\"variables\":[";
    if (end > start) {
        const InspectResult<std::vector<ArrayElement>> got = values_.elements(
            a.expression, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
        toldValues();
        if (!got.ok() && got.outcome != InspectOutcome::Cut)
            return fail(r, errorOf(got.outcome), "variables: " + got.message);
        body.reserve(body.size() + got.value.size() * 80);
        for (size_t i = 0; i < got.value.size(); ++i) {
            const ArrayElement& e = got.value[i];
            const std::string name = a.expression + "(" + e.index + ")";
            if (i > 0) body += ',';
            body += "{\"name\":";
            appendJsonString(body, name);
            body += ",\"value\":";
            appendJsonString(body,
                             shownValue({e.type, e.value, std::string()}, kvotools::kUtf8CodePage));
            if (variableTypes_) {
                body += ",\"type\":";
                appendJsonString(body, shownText(e.type));
            }
            body += ",\"evaluateName\":";
            appendJsonString(body, name);
            body += ",\"variablesReference\":0}";
        }
    }
    body += "]}";
    out_.respondWithText(r, body);
}

void DapAdapter::setVariable(const json& r) {
    SetVariableArguments args;
    if (!readOrFail(r, args)) return;
    const bool element =
        args.variablesReference >= kArrayReferences &&
        static_cast<size_t>(args.variablesReference - kArrayReferences) < arrays_.size();
    if (args.variablesReference == kGlobalsReference && isLoopRow(args.name))
        return fail(r, ErrorId::ReadOnly,
                    "setVariable: a repeat's cnt counts its passes and cannot be set");
    if (args.variablesReference != kGlobalsReference && !element)
        return fail(r, ErrorId::ReadOnly,
                    "setVariable: 'variablesReference' " + std::to_string(args.variablesReference) +
                        " holds no value that can be set");
    // An element's name is how the language writes it ("a(3)"): the host's target.
    const InspectResult<InspectValue> set = values_.assign(args.name, args.value);
    toldValues();
    if (!set.ok()) return fail(r, errorOf(set.outcome), "setVariable: " + set.message);
    json body = {{"value", shownValue(set.value, kvotools::kUtf8CodePage)},
                 {"variablesReference", 0}};
    if (variableTypes_) body["type"] = shownText(set.value.type);
    respond(r, body);
}

void DapAdapter::evaluate(const json& r) {
    EvaluateArguments args;
    if (!readOrFail(r, args)) return;
    // Without a frame the top one is meant; the language's values are the same in each.
    const auto given = r.find("arguments");
    const bool framed = given != r.end() && given->is_object() && given->contains("frameId") &&
                        !(*given)["frameId"].is_null();
    if (framed && !knownFrame(r, args.frameId)) return;
    const InspectResult<InspectValue> value = values_.evaluate(args.expression);
    // What the console runs may change values in some hosts' languages.
    if (args.context == "repl") values_.forgetValues();
    toldValues();
    if (!value.ok() && value.outcome != InspectOutcome::Cut)
        return fail(r, errorOf(value.outcome), value.message);
    std::string shown = shownValue(value.value, kvotools::kUtf8CodePage);
    if (value.outcome == InspectOutcome::Cut) shown += "... (" + value.message + ")";
    json body = {{"result", shown}, {"variablesReference", 0}};
    if (value.ok() && value.value.isArray()) {
        // A watch of an array expands as the Globals' arrays do.
        body["variablesReference"] =
            arrayReference(args.expression, value.value.type, value.value.dims);
        if (paging_) body["indexedVariables"] = elementCount(value.value.dims);
    }
    if (variableTypes_) body["type"] = value.value.isArray() ? shown : shownText(value.value.type);
    respond(r, body);
}

} // namespace kvodbg
