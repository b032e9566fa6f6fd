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
// A list the host cut ends in an entry that says what is missing, and a console line says
// it once a stop; the host's control bytes are shown escaped (values/value_text.h).
#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/requests.h"
#include "kvodbg/dap/json_text.h"
#include "kvodbg/values/value_text.h"

using nlohmann::json;

namespace kvodbg {
namespace {

const int kGlobalsReference = 1;
const int kLoopsReference = 2;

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

bool usable(InspectOutcome outcome) {
    return outcome == InspectOutcome::Ok || outcome == InspectOutcome::Cut ||
           outcome == InspectOutcome::NoHost;
}

// Whether a name can be given to the host as it is, to be evaluated.
bool writable(const std::string& name) {
    return shownText(name) == name;
}

} // namespace

// ---- What is known of the host ----------------------------------------------------------------

void DapAdapter::learnHost() {
    values_.learn();
    toldValues();
}

void DapAdapter::toldValues() {
    output("console", values_.takeCutNotice());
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
    return conditionVerdict(values_.evaluate(condition));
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
    if (!readOrFail(r, args) || !knownFrame(r, args.frameId)) return;
    const auto& globals = values_.globals();
    const auto& loops = values_.loops();
    toldValues();
    // A cut list has one entry more: what did not come.
    const auto named = [](const auto& list) {
        return list.value.size() + (list.outcome == InspectOutcome::Cut ? 1 : 0);
    };
    json scopes = json::array();
    if (globals.outcome != InspectOutcome::NoHost) {
        scopes.push_back({{"name", "Globals"},
                          {"variablesReference", kGlobalsReference},
                          {"namedVariables", named(globals)},
                          {"expensive", false}});
        scopes.push_back({{"name", "Loops"},
                          {"variablesReference", kLoopsReference},
                          {"namedVariables", named(loops)},
                          {"expensive", false}});
    }
    respond(r, {{"scopes", scopes}});
}

void DapAdapter::variables(const json& r) {
    VariablesArguments args;
    if (!readOrFail(r, args)) return;
    if (args.variablesReference != kGlobalsReference && args.variablesReference != kLoopsReference)
        return fail(r, ErrorId::BadArguments,
                    "variables: 'variablesReference' " + std::to_string(args.variablesReference) +
                        " names no scope or value of this stop");
    // Both scopes hold named entries only.
    if (args.filter == "indexed") return respond(r, {{"variables", json::array()}});
    if (args.variablesReference == kGlobalsReference) return globalVariables(r, args);
    json list = json::array();
    {
        const auto& loops = values_.loops();
        toldValues();
        if (!usable(loops.outcome))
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
            // The innermost loop's counter is what cnt reads (a cut list lacks it).
            if (i + 1 == loops.value.size() && loops.ok()) one["evaluateName"] = "cnt";
            list.push_back(one);
        }
        if (loops.outcome == InspectOutcome::Cut) list.push_back(cutEntry(loops.message));
    }
    respond(r, {{"variables", list}});
}

// The Globals, start and count as asked: written as text, since there may be 10,000 of them.
void DapAdapter::globalVariables(const json& r, const VariablesArguments& args) {
    const auto& globals = values_.globals();
    toldValues();
    if (!usable(globals.outcome))
        return fail(r, ErrorId::NoValues, "variables: " + globals.message);
    const bool cut = globals.outcome == InspectOutcome::Cut;
    const size_t total = globals.value.size() + (cut ? 1 : 0); // and what did not come
    const size_t start = args.start < 0 ? 0 : std::min(total, static_cast<size_t>(args.start));
    const size_t end =
        args.count <= 0 ? total : std::min(total, start + static_cast<size_t>(args.count));
    std::string body = "{\"variables\":[";
    body.reserve(body.size() + (end - start) * 96);
    for (size_t i = start; i < end; ++i) {
        if (i > start) body += ',';
        if (i == globals.value.size()) {
            body += cutEntry(globals.message).dump(-1, ' ', false, json::error_handler_t::replace);
            continue;
        }
        const HostVariable& v = globals.value[i];
        body += "{\"name\":";
        appendJsonString(body, shownText(v.name));
        body += ",\"value\":";
        appendJsonString(body, shownValue({v.type, v.value}));
        if (variableTypes_) {
            body += ",\"type\":";
            appendJsonString(body, shownText(v.type));
        }
        // A name the language cannot write is not one to evaluate.
        if (writable(v.name)) {
            body += ",\"evaluateName\":";
            appendJsonString(body, v.name);
        }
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
    json body = {{"value", shownValue(set.value)}, {"variablesReference", 0}};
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
    std::string shown = shownValue(value.value);
    if (value.outcome == InspectOutcome::Cut) shown += "... (" + value.message + ")";
    json body = {{"result", shown}, {"variablesReference", 0}};
    if (variableTypes_) body["type"] = shownText(value.value.type);
    respond(r, body);
}

} // namespace kvodbg
