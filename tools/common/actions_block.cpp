#include "common/actions_block.h"

#include <stddef.h>
#include <string.h>

namespace kvotools {

static_assert(offsetof(KvoActionsHeader, generation) == kActionsGenerationOffset,
              "a writer skips the generation at this offset");

namespace {

// Appends a text and says where it lies among the block's texts.
bool placeText(const std::string& text, std::string& texts, KvoActionText& where,
               std::string& why) {
    if (text.size() > KVO_ACTIONS_TEXT_MAX) {
        why = "a text of " + std::to_string(text.size()) + " bytes, more than the " +
              std::to_string(KVO_ACTIONS_TEXT_MAX) + " one action may carry";
        return false;
    }
    where.offset = static_cast<uint32_t>(texts.size());
    where.size = static_cast<uint32_t>(text.size());
    texts += text;
    return true;
}

} // namespace

bool layoutActions(uint32_t flags, const std::vector<Action>& actions, std::string& block,
                   std::string& why) {
    if (actions.size() > KVO_ACTIONS_COUNT_MAX) {
        why = std::to_string(actions.size()) + " actions, more than the " +
              std::to_string(KVO_ACTIONS_COUNT_MAX) + " a host takes";
        return false;
    }
    std::string records, texts;
    for (const Action& a : actions) {
        KvoAction record;
        memset(&record, 0, sizeof record);
        record.id = a.id;
        record.kind = a.kind;
        record.file = a.file;
        record.line = a.line;
        if (!placeText(a.condition, texts, record.condition, why) ||
            !placeText(a.hitCondition, texts, record.hitCondition, why) ||
            !placeText(a.logMessage, texts, record.logMessage, why) ||
            !placeText(a.expression, texts, record.expression, why))
            return false;
        records.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    const size_t size = sizeof(KvoActionsHeader) + records.size() + texts.size();
    if (size > KVO_ACTIONS_SIZE_MAX) {
        why = "the actions take " + std::to_string(size) + " bytes, more than the " +
              std::to_string(KVO_ACTIONS_SIZE_MAX) + " of the block";
        return false;
    }
    KvoActionsHeader header;
    memset(&header, 0, sizeof header);
    header.magic = KVO_ACTIONS_MAGIC;
    header.version = KVO_INSPECT_VERSION;
    header.size = static_cast<uint32_t>(size);
    header.flags = flags;
    header.count = static_cast<uint32_t>(actions.size());
    header.textSize = static_cast<uint32_t>(texts.size());
    block.assign(reinterpret_cast<const char*>(&header), sizeof header);
    block += records;
    block += texts;
    return true;
}

} // namespace kvotools
