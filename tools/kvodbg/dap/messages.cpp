/*
 * Each message is built as a JSON object that takes the next seq, then turned into text and handed
 * to the sender. Both kinds of response start from the same head, made by response().
 */
#include "kvodbg/dap/messages.h"

using nlohmann::json;

namespace kvodbg {

// Uses up a seq number at each call, so messages go out in order only if each is sent before the
// next is built. A request without an integer seq or a string command is answered with 0 or an
// empty command.
json MessageWriter::response(const json& request, bool success) {
    json r = {{"seq", seq_++}, {"type", "response"}, {"success", success}};
    json requestSeq = 0, command = "";
    if (request.is_object()) {
        const auto seq = request.find("seq");
        if (seq != request.end() && seq->is_number_integer()) requestSeq = *seq;
        const auto name = request.find("command");
        if (name != request.end() && name->is_string()) command = *name;
    }
    r["request_seq"] = requestSeq;
    r["command"] = command;
    return r;
}

void MessageWriter::respond(const json& request, json body) {
    json r = response(request, true);
    if (!body.is_null()) r["body"] = std::move(body);
    send(r);
}

// The body is pasted in unchecked, so it must be one complete JSON value.
void MessageWriter::respondWithText(const json& request, const std::string& body) {
    const std::string head =
        response(request, true).dump(-1, ' ', false, json::error_handler_t::replace);
    text_.clear();
    // The exact final length: the 8 is for ,"body": and the brace dropped from the head returns at
    // the end.
    text_.reserve(head.size() + 8 + body.size());
    text_.append(head, 0, head.size() - 1); // without the closing brace: the body goes first
    text_ += ",\"body\":";
    text_ += body;
    text_ += '}';
    send_(text_);
}

void MessageWriter::fail(const json& request, ErrorId id, const std::string& detail) {
    json r = response(request, false);
    r["message"] = errorMessage(id, detail);
    r["body"] = errorBody(id, detail);
    send(r);
}

void MessageWriter::event(const std::string& name, const json& body) {
    json e = {{"seq", seq_++}, {"type", "event"}, {"event", name}};
    if (!body.is_null()) e["body"] = body;
    send(e);
}

void MessageWriter::send(const json& message) {
    // Text that is not UTF-8 (a file name the code page could not map) is replaced, never
    // a reason to lose the message.
    send_(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace kvodbg
