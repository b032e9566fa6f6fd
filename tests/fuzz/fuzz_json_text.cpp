// Feeds the JSON text written by hand for the long Globals list (kvodbg/json_text.h) with
// names and values of any bytes, each shown as the adapter shows it (value_text.h), and
// checks it against nlohmann::json, which writes every other message: the text parses as
// one string, that string is the one nlohmann's own dump of the same bytes reads as (bad
// UTF-8 replaced alike), and a shown text holds no control byte.
//
// The input is the bytes of one text; its first byte chooses how it is shown: as it came,
// as a name (shownText), or as a "str" value (shownValue).
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/json_text.h"
#include "kvodbg/values/value_text.h"
#include "fuzz_check.h"

namespace {

using nlohmann::json;

using kvofuzz::check;

bool holdsControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 1:
        text = kvodbg::shownText(text);
        check(!holdsControl(text), "a shown name holds a control byte");
        break;
    case 2:
        text = kvodbg::shownValue({"str", text});
        check(!holdsControl(text), "a shown value holds a control byte");
        break;
    default:
        break;
    }
    std::string written = "{\"name\":";
    kvodbg::appendJsonString(written, text);
    written += "}";
    const json parsed = json::parse(written, nullptr, false);
    check(!parsed.is_discarded(), "the hand-written text is no JSON");
    check(parsed.is_object() && parsed.size() == 1 && parsed["name"].is_string(),
          "the hand-written text is not the one string it was to be");
    const std::string theirs = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    const json reference = json::parse(theirs, nullptr, false);
    check(!reference.is_discarded(), "nlohmann's own dump is no JSON");
    check(parsed["name"].get<std::string>() == reference.get<std::string>(),
          "the hand-written text reads otherwise than nlohmann's dump of the same bytes");
    return 0;
}
