// The messages the debug adapter sends: responses (to a request, by its seq), error
// responses (errors.h) and events, each numbered by the adapter's own seq from 1.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/errors.h"

namespace kvodbg {

class MessageWriter {
  public:
    using Sender = std::function<void(const std::string& body)>;
    explicit MessageWriter(Sender send) : send_(std::move(send)) {}

    // A success response to request (whatever it holds: its seq and command if it has them).
    // The body is moved in: a list of 10,000 variables is not copied on its way out.
    void respond(const nlohmann::json& request, nlohmann::json body = nullptr);
    // The same with a body that is JSON text already (json_text.h): for an answer too long
    // to be built as a document of objects first (10,000 variables).
    void respondWithText(const nlohmann::json& request, const std::string& body);
    // A failed response; detail is the readable text.
    void fail(const nlohmann::json& request, ErrorId id, const std::string& detail);
    void event(const std::string& name, const nlohmann::json& body = nullptr);

  private:
    Sender send_;
    int seq_ = 1;
    std::string text_; // respondWithText's, kept: its room is a megabyte for a long list

    nlohmann::json response(const nlohmann::json& request, bool success);
    void send(const nlohmann::json& message);
};

} // namespace kvodbg
