/*
 * Turns the host's parsed answers into typed results, each with an outcome and a message. A reader
 * first lets statusFailure judge the status and looks at the fields only when that returns false.
 * Lists then go through readRecords, which slices the flat fields into records of fixed width and
 * has a callback convert each one; stop reasons, checks and single values test their own shape.
 * Numbers in the text pass through toInt, which refuses whatever is not wholly a number. The
 * functions share no state, so they may be called in any order.
 */
#include "kvodbg/values/value_answer.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>

namespace kvodbg {
namespace {

using kvotools::Fields;
using kvotools::InspectAnswer;

// A status other than OK as an outcome; false for OK, where the fields are the answer.
bool statusFailure(const InspectAnswer& answer, uint32_t kind, InspectOutcome& outcome,
                   std::string& message) {
    const std::string request = "'" + kvotools::requestName(kind) + "'";
    switch (answer.status) {
    case KVO_INSPECT_OK:
        // The outcome is left as it was, NoHost in a fresh result, so each reader has to set Ok or
        // Cut itself before it returns.
        return false;
    case KVO_INSPECT_FAILED:
        outcome = InspectOutcome::HostError;
        // Just one field with text in it counts as the host's own words; no field, an empty one or
        // several get the general sentence.
        message = answer.fields.size() == 1 && !answer.fields[0].empty()
                      ? answer.fields[0]
                      : "the host refused " + request + " without saying why";
        return true;
    case KVO_INSPECT_UNKNOWN_KIND:
        outcome = InspectOutcome::UnknownRequest;
        message = "the host does not know the request " + request;
        return true;
    case KVO_INSPECT_NOT_PAUSED:
        outcome = InspectOutcome::NotPaused;
        message = "the host says its script is not paused, so it cannot answer " + request;
        return true;
    case KVO_INSPECT_MALFORMED:
        outcome = InspectOutcome::BadRequest;
        message = "the host refused the request " + request + " as malformed";
        return true;
    case KVO_INSPECT_TOO_LARGE:
        outcome = InspectOutcome::BadRequest;
        message = "the host refused the request " + request + " as too large";
        return true;
    case KVO_INSPECT_OTHER_VERSION:
        outcome = InspectOutcome::BadRequest;
        message = "the host speaks version " + std::to_string(answer.version) +
                  " of the inspection convention, not " + std::to_string(KVO_INSPECT_VERSION);
        return true;
    default:
        outcome = InspectOutcome::BadAnswer;
        message = "the host answered " + request + " with the unknown status " +
                  std::to_string(answer.status);
        return true;
    }
}

std::string cutMessage(const InspectAnswer& answer) {
    return "the host's answer was cut: " + std::to_string(answer.size) + " of its " +
           std::to_string(answer.needed) + " bytes came";
}

// Reads a whole text as a decimal int32_t; out is written only on success.
bool toInt(const std::string& text, int32_t& out) {
    // The longest number that fits, "-2147483648", has 11 characters.
    if (text.empty() || text.size() > 11) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    // strtoll skips leading blanks and takes a plus sign, so the first character is tested as
    // well: " 5" and "+5" are refused. A lone "-" fails because end stays on it.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX ||
        !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// What a cut list lacks: how many records came, and about how many did not, from the bytes
// the records that came took on average (the host tells only the bytes it needed).
std::string cutListMessage(const InspectAnswer& answer, size_t records, uint64_t recordBytes) {
    std::string text = "the host's answer was cut: " + std::to_string(records) +
                       (records == 1 ? " record" : " records") + " came, ";
    // Both sizes are unsigned: without the comparison, a needed size below recordBytes would wrap
    // to a huge rest.
    const uint64_t rest = answer.needed > recordBytes ? answer.needed - recordBytes : 0;
    if (records == 0 || recordBytes == 0)
        text += "the rest did not";
    else
        text += "about " + std::to_string((rest * records + recordBytes / 2) / recordBytes) +
                " more did not";
    return text + " (" + std::to_string(answer.size) + " of its " + std::to_string(answer.needed) +
           " bytes came)";
}

// The answer's records of `width` fields each, through make (false: a field it cannot read).
// A cut answer drops its last record, which may be short or shortened.
// Answer is InspectAnswer when the records may take its fields' text (moved, not copied).
template <class T, class Answer, class Make>
InspectResult<std::vector<T>> readRecords(Answer& answer, uint32_t kind, size_t width, Make make) {
    InspectResult<std::vector<T>> r;
    if (statusFailure(answer, kind, r.outcome, r.message)) return r;
    auto& f = answer.fields;
    size_t whole = f.size() / width;
    // When a cut leaves an even count, the last record looks complete but its last field may be
    // shortened, so it goes. With a remainder, the division has already dropped the partial
    // record. At width 3, both 9 and 8 fields keep 2 records.
    if (answer.cut && whole > 0 && f.size() % width == 0) --whole;
    if (!answer.cut && f.size() % width != 0)
        return inspectFailure<std::vector<T>>(
            InspectOutcome::BadAnswer, "the host's answer to '" + kvotools::requestName(kind) +
                                           "' has " + std::to_string(f.size()) +
                                           " fields, not records of " + std::to_string(width));
    // Summed before make runs, because make may move the text out and the sizes would then no
    // longer hold. The 4 is the byte count stored with each field.
    uint64_t recordBytes = 0; // what the records kept take in the answer
    for (size_t i = 0; i < whole * width; ++i)
        recordBytes += 4 + f[i].size();
    r.value.reserve(whole);
    for (size_t i = 0; i < whole; ++i) {
        T record;
        // One unreadable record fails the whole answer: a new result is returned, without the
        // records read so far.
        if (!make(&f[i * width], record))
            return inspectFailure<std::vector<T>>(
                InspectOutcome::BadAnswer, "the host's answer to '" + kvotools::requestName(kind) +
                                               "' holds a number that is not one: record " +
                                               std::to_string(i + 1));
        r.value.push_back(std::move(record));
    }
    r.outcome = answer.cut ? InspectOutcome::Cut : InspectOutcome::Ok;
    if (answer.cut) r.message = cutListMessage(answer, whole, recordBytes);
    return r;
}

} // namespace

const char* outcomeName(InspectOutcome outcome) {
    switch (outcome) {
    case InspectOutcome::Ok:
        return "ok";
    case InspectOutcome::HostError:
        return "host error";
    case InspectOutcome::NoHost:
        return "no host";
    case InspectOutcome::NotPaused:
        return "not paused";
    case InspectOutcome::NoAnswer:
        return "no answer";
    case InspectOutcome::HostEnded:
        return "host ended";
    case InspectOutcome::UnknownRequest:
        return "unknown request";
    case InspectOutcome::Cut:
        return "cut";
    case InspectOutcome::BadRequest:
        return "bad request";
    case InspectOutcome::BadAnswer:
        return "bad answer";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// Because answer is this function's own and not const, readRecords hands the callback a
// std::string* it may move from. The readers that take a const answer get const fields and copy
// them.
InspectResult<std::vector<HostVariable>> readVariables(InspectAnswer answer, uint32_t version) {
    if (version < 2)
        return readRecords<HostVariable>(
            answer, KVO_INSPECT_VARIABLES, 3, [](std::string* f, HostVariable& v) {
                v = {std::move(f[0]), std::move(f[1]), std::move(f[2]), std::string()};
                return true;
            });
    return readRecords<HostVariable>(
        answer, KVO_INSPECT_VARIABLES, 4, [](std::string* f, HostVariable& v) {
            // The answer's order is name, type, dims, value, but HostVariable declares value
            // before dims; hence f[3] comes before f[2].
            v = {std::move(f[0]), std::move(f[1]), std::move(f[3]), std::move(f[2])};
            return true;
        });
}

InspectResult<std::vector<ArrayElement>> readElements(InspectAnswer answer) {
    return readRecords<ArrayElement>(answer, KVO_INSPECT_ELEMENTS, 3,
                                     [](std::string* f, ArrayElement& e) {
                                         e = {std::move(f[0]), std::move(f[1]), std::move(f[2])};
                                         return true;
                                     });
}

uint32_t elementCount(const std::string& dims) {
    if (dims.empty()) return 0;
    uint64_t product = 1;
    size_t at = 0;
    // The <= lets a trailing comma be seen: "3," leaves an empty last part, which toInt refuses,
    // so the count is 0. After the last part, at becomes size + 1 and the loop ends.
    while (at <= dims.size()) {
        const size_t comma = std::min(dims.find(',', at), dims.size());
        int32_t size = 0;
        if (!toInt(dims.substr(at, comma - at), size) || size <= 0) return 0;
        product *= static_cast<uint64_t>(size);
        // Tested after each factor, so the 64-bit product cannot wrap: it was at most UINT32_MAX
        // before being multiplied by an int32_t. "65536,65536" comes to 2^32 and gives 0.
        if (product > UINT32_MAX) return 0;
        at = comma + 1;
    }
    return static_cast<uint32_t>(product);
}

InspectResult<StopReason> readStopReason(const InspectAnswer& answer) {
    InspectResult<StopReason> r;
    if (statusFailure(answer, KVO_INSPECT_STOP_REASON, r.outcome, r.message)) return r;
    const Fields& f = answer.fields;
    const auto bad = [](const std::string& why) {
        return inspectFailure<StopReason>(InspectOutcome::BadAnswer,
                                          "the host's answer to 'stop reason' " + why);
    };
    // No part of a stop reason is kept, unlike lists and values: its kind decides how many fields
    // must follow, which a cut answer cannot show.
    if (answer.cut) return bad("was cut");
    if (f.size() < 2) return bad("is not a kind and ids");
    StopReason& s = r.value;
    s.kind = f[0];
    // An empty text means no ids and skips the loop. Otherwise "4,7" gives 4 and 7, while "4,"
    // fails on its empty last part.
    for (size_t at = 0; !f[1].empty() && at <= f[1].size();) {
        const size_t comma = std::min(f[1].find(',', at), f[1].size());
        int32_t id = 0;
        if (!toInt(f[1].substr(at, comma - at), id)) return bad("holds an id that is not one");
        s.ids.push_back(id);
        at = comma + 1;
    }
    // Cannot wrap, since fewer than two fields were refused above.
    const size_t extra = f.size() - 2;
    if (s.kind == "none" || s.kind == "breakpoint") {
        if (extra != 0) return bad("has fields its kind does not have");
    } else if (s.kind == "condition" || s.kind == "script-error" || s.kind == "exception") {
        if (extra != 1) return bad("is not its kind's message");
        s.message = f[2];
    } else if (s.kind == "watch") {
        // Each id needs an expression, a value before and a value after. Two ids make 6 extra
        // fields, 8 in all, and the loop starts its triples at 2 and 5.
        if (extra != 3 * s.ids.size()) return bad("does not give each watch's values");
        for (size_t i = 2; i + 2 < f.size(); i += 3)
            s.changes.push_back({f[i], f[i + 1], f[i + 2]});
    } else {
        // A new kind needs a branch here that checks its fields; until then its whole answer is
        // refused.
        return bad("names the kind '" + s.kind + "', which this front-end does not know");
    }
    r.outcome = InspectOutcome::Ok;
    return r;
}

// An Ok result holds true without exception: an expression the host refuses comes as a status,
// which statusFailure turns into HostError.
InspectResult<bool> readCheck(const InspectAnswer& answer) {
    InspectResult<bool> r;
    if (statusFailure(answer, KVO_INSPECT_CHECK, r.outcome, r.message)) return r;
    if (!answer.fields.empty())
        return inspectFailure<bool>(InspectOutcome::BadAnswer,
                                    "the host's answer to 'check' has fields it should not");
    r.outcome = InspectOutcome::Ok;
    r.value = true;
    return r;
}

InspectResult<std::vector<LoopCounter>> readLoops(const InspectAnswer& answer) {
    return readRecords<LoopCounter>(answer, KVO_INSPECT_LOOPS, 4,
                                    [](const std::string* f, LoopCounter& l) {
                                        // toInt writes an int32_t, while the record's positions
                                        // are plain int, so they are read into locals first.
                                        int32_t file, line;
                                        if (!toInt(f[0], l.counter) || !toInt(f[1], l.limit) ||
                                            !toInt(f[2], file) || !toInt(f[3], line))
                                            return false;
                                        l.file = file;
                                        l.line = line;
                                        return true;
                                    });
}

InspectResult<std::vector<GosubLevel>> readGosubStack(const InspectAnswer& answer) {
    return readRecords<GosubLevel>(answer, KVO_INSPECT_GOSUB_STACK, 3,
                                   [](const std::string* f, GosubLevel& g) {
                                       int32_t file, line;
                                       if (!toInt(f[1], file) || !toInt(f[2], line)) return false;
                                       g = {f[0], file, line};
                                       return true;
                                   });
}

InspectResult<InspectValue> readValue(const InspectAnswer& answer, uint32_t kind,
                                      uint32_t version) {
    InspectResult<InspectValue> r;
    if (statusFailure(answer, kind, r.outcome, r.message)) return r;
    const Fields& f = answer.fields;
    const size_t width = version < 2 ? 2 : 3;
    // A complete answer must have exactly width fields. A cut one may have fewer, even none, but
    // more would mean another shape.
    if (answer.cut ? f.size() > width : f.size() != width)
        return inspectFailure<InspectValue>(
            InspectOutcome::BadAnswer,
            "the host's answer to '" + kvotools::requestName(kind) +
                (width == 2 ? "' is not a type and a value" : "' is not a type, dims and a value"));
    if (f.size() > 0) r.value.type = f[0];
    // The second field is the value in version 1 but the dims from version 2 on, so width decides
    // where it goes. Fields that did not come stay empty.
    if (width == 2 && f.size() > 1) r.value.value = f[1];
    if (width == 3 && f.size() > 1) r.value.dims = f[1];
    if (width == 3 && f.size() > 2) r.value.value = f[2];
    r.outcome = answer.cut ? InspectOutcome::Cut : InspectOutcome::Ok;
    if (answer.cut) r.message = cutMessage(answer);
    return r;
}

} // namespace kvodbg
