// The paused script's values, asked of the host (include/kvodebug_values.h, host_values.h):
// scopes, variables, setVariable and evaluate, and what a stop needs of them (a breakpoint's
// condition, a logpoint's {expression}). The language's variables are all global, so every
// frame shows the same two scopes: "Globals", the script's variables by name (paged by
// start and count), and "Loops", the cnt of each open repeat, outermost first.
//
// A host that does not inspect shows no scopes, and the first time that is known the
// adapter says why (one console line), takes back the capabilities that need values (a
// capabilities event, which clients merge) and the breakpoints with a condition (a
// breakpoint event each, unverified with why); logpoints print their braces as written.
// A value's type goes only to a client that said it shows one (supportsVariableType).
#include "kvodbg/dap_adapter.h"
#include "kvodbg/dap_requests.h"
#include "kvodbg/json_text.h"
#include "kvodbg/value_text.h"

using nlohmann::json;

namespace kvodbg {
namespace {

const int kGlobalsReference = 1;
const int kLoopsReference = 2;

// What a failed question to the host is answered with.
ErrorId errorOf(InspectOutcome outcome) {
    switch (outcome) {
    case InspectOutcome::HostError:
        return ErrorId::ExpressionRefused;
    case InspectOutcome::NoHost:
        return ErrorId::CannotEvaluate;
    default:
        return ErrorId::NoValues;
    }
}

} // namespace

// ---- What is known of the host ----------------------------------------------------------------

void DapAdapter::learnHost() {
    values_.learn();
    toldValues();
}

void DapAdapter::toldValues() {
    const std::string why = values_.takeNotice();
    if (why.empty()) return;
    output("console", why + "\n");
    event("capabilities", {{"capabilities", capabilitiesWithoutValues()}});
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

// ---- Requests ---------------------------------------------------------------------------------

void DapAdapter::scopes(const json& r) {
    ScopesArguments args;
    if (!readOrFail(r, args)) return;
    const auto& globals = values_.globals();
    const auto& loops = values_.loops();
    toldValues();
    json scopes = json::array();
    if (globals.outcome != InspectOutcome::NoHost) {
        scopes.push_back({{"name", "Globals"},
                          {"variablesReference", kGlobalsReference},
                          {"namedVariables", globals.value.size()},
                          {"expensive", false}});
        scopes.push_back({{"name", "Loops"},
                          {"variablesReference", kLoopsReference},
                          {"namedVariables", loops.value.size()},
                          {"expensive", false}});
    }
    respond(r, {{"scopes", scopes}});
}

void DapAdapter::variables(const json& r) {
    VariablesArguments args;
    if (!readOrFail(r, args)) return;
    if (args.variablesReference == kGlobalsReference) return globalVariables(r, args);
    json list = json::array();
    if (args.variablesReference == kLoopsReference) {
        const auto& loops = values_.loops();
        toldValues();
        if (!loops.ok() && loops.outcome != InspectOutcome::Cut &&
            loops.outcome != InspectOutcome::NoHost)
            return fail(r, ErrorId::NoValues, "variables: " + loops.message);
        for (size_t i = 0; i < loops.value.size(); ++i) {
            const LoopCounter& l = loops.value[i];
            std::string where = l.limit >= 0 ? "repeat " + std::to_string(l.limit) : "repeat";
            if (l.file >= 0 && static_cast<size_t>(l.file) < files_.size() && l.line >= 0)
                where += " at " + files_[l.file].name + ":" + std::to_string(clientLine(l.line));
            json one = {{"name", "cnt (" + where + ")"},
                        {"value", std::to_string(l.counter)},
                        {"presentationHint", {{"attributes", json::array({"readOnly"})}}},
                        {"variablesReference", 0}};
            if (variableTypes_) one["type"] = "int";
            // The innermost loop's counter is what cnt reads.
            if (i + 1 == loops.value.size()) one["evaluateName"] = "cnt";
            list.push_back(one);
        }
    }
    respond(r, {{"variables", list}});
}

// The Globals, start and count as asked: written as text, since there may be 10,000 of them.
void DapAdapter::globalVariables(const json& r, const VariablesArguments& args) {
    const auto& globals = values_.globals();
    toldValues();
    if (!globals.ok() && globals.outcome != InspectOutcome::Cut &&
        globals.outcome != InspectOutcome::NoHost)
        return fail(r, ErrorId::NoValues, "variables: " + globals.message);
    const size_t total = globals.value.size();
    const size_t start = args.start < 0 ? 0 : std::min(total, static_cast<size_t>(args.start));
    const size_t end =
        args.count <= 0 ? total : std::min(total, start + static_cast<size_t>(args.count));
    std::string body = "{\"variables\":[";
    body.reserve(body.size() + (end - start) * 96);
    for (size_t i = start; i < end; ++i) {
        const HostVariable& v = globals.value[i];
        if (i > start) body += ',';
        body += "{\"name\":";
        appendJsonString(body, v.name);
        body += ",\"value\":";
        appendJsonString(body, v.type == "str"
                                   ? shownValue({v.type, v.value}, kvotools::kUtf8CodePage)
                                   : v.value);
        if (variableTypes_) {
            body += ",\"type\":";
            appendJsonString(body, v.type);
        }
        body += ",\"evaluateName\":";
        appendJsonString(body, v.name);
        body += ",\"variablesReference\":0}";
    }
    body += "]}";
    out_.respondWithText(r, body);
}

void DapAdapter::setVariable(const json& r) {
    SetVariableArguments args;
    if (!readOrFail(r, args)) return;
    if (args.variablesReference == kLoopsReference)
        return fail(r, ErrorId::ReadOnly,
                    "setVariable: a repeat's cnt counts its passes and cannot be set");
    if (args.variablesReference != kGlobalsReference)
        return fail(r, ErrorId::ReadOnly,
                    "setVariable: 'variablesReference' " + std::to_string(args.variablesReference) +
                        " holds no value that can be set");
    const InspectResult<InspectValue> set = values_.assign(args.name, args.value);
    toldValues();
    if (!set.ok()) return fail(r, errorOf(set.outcome), "setVariable: " + set.message);
    json body = {{"value", shownValue(set.value, kvotools::kUtf8CodePage)},
                 {"variablesReference", 0}};
    if (variableTypes_) body["type"] = set.value.type;
    respond(r, body);
}

void DapAdapter::evaluate(const json& r) {
    EvaluateArguments args;
    if (!readOrFail(r, args)) return;
    const InspectResult<InspectValue> value = values_.evaluate(args.expression);
    // What the console runs may change values in some hosts' languages.
    if (args.context == "repl") values_.forgetValues();
    toldValues();
    if (!value.ok() && value.outcome != InspectOutcome::Cut)
        return fail(r, errorOf(value.outcome), value.message);
    std::string shown = shownValue(value.value, kvotools::kUtf8CodePage);
    if (value.outcome == InspectOutcome::Cut) shown += "... (" + value.message + ")";
    json body = {{"result", shown}, {"variablesReference", 0}};
    if (variableTypes_) body["type"] = value.value.type;
    respond(r, body);
}

} // namespace kvodbg
