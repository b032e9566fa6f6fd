#include "kvodbg/dap/errors.h"

namespace kvodbg {
namespace {

const ErrorInfo kErrors[] = {
#define KVODBG_ERROR_INFO(name, id, showUser, text) {ErrorId::name, #name, showUser, text},
    KVODBG_DAP_ERRORS(KVODBG_ERROR_INFO)
#undef KVODBG_ERROR_INFO
};

} // namespace

const ErrorInfo& errorInfo(ErrorId id) {
    for (const ErrorInfo& e : kErrors)
        if (e.id == id) return e;
    return kErrors[0]; // every ErrorId is in the table: it is made from the same list
}

const ErrorInfo* errorTable(size_t& count) {
    count = sizeof kErrors / sizeof kErrors[0];
    return kErrors;
}

std::string errorMessage(ErrorId id, const std::string& detail) {
    return id == ErrorId::NotStopped ? std::string("notStopped") : detail;
}

nlohmann::json errorBody(ErrorId id, const std::string& detail) {
    const ErrorInfo& e = errorInfo(id);
    // No variables: a client shows a format whose {name} it has no value for as written.
    return {
        {"error", {{"id", static_cast<int>(e.id)}, {"format", detail}, {"showUser", e.showUser}}}};
}

} // namespace kvodbg
