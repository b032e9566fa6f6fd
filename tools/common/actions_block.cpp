/*
 * Turns a set of actions into one block of bytes and back, and passes that block through a shared
 * view guarded by a generation word. The block is a header, then fixed-size records, then the
 * texts run together, which records refer to by offset and size. The writer calls encodeActions,
 * then publishActions, which keeps the generation odd while it copies. On the other side
 * ActionsReader::look copies the view and gives the copy to decodeActions once the generation
 * proves even and unchanged.
 */
#include "common/actions_block.h"

#include <string.h>

namespace kvotools {
namespace {

constexpr size_t kHeader = sizeof(KvoActionsHeader);
constexpr size_t kRecord = sizeof(KvoAction);
constexpr size_t kGeneration = offsetof(KvoActionsHeader, generation);

// The generation word of a block: written by the front-end, read by the host, each with the
// processor's full barrier (the Interlocked operations of both sides are these).
const volatile uint32_t* generationOf(const void* view) {
    return reinterpret_cast<const volatile uint32_t*>(static_cast<const char*>(view) + kGeneration);
}

// Offsets count from the start of the texts, not of the block: after a 3-byte condition, the next
// text gets offset 3. An empty text still gets a valid offset, with size 0.
bool addText(std::string& texts, const std::string& text, KvoActionText& where) {
    if (text.size() > KVO_ACTIONS_TEXT_MAX) return false;
    where.offset = static_cast<uint32_t>(texts.size());
    where.size = static_cast<uint32_t>(text.size());
    texts += text;
    return true;
}

// A text of a record, when it lies within the block's texts.
bool readText(const char* texts, uint32_t textSize, const KvoActionText& where, std::string& out) {
    // The offset is checked first so that the subtraction cannot wrap. With 16 bytes of texts,
    // offset 10 and size 8 fail because only 6 bytes remain; adding offset and size instead could
    // overflow 32 bits and pass.
    if (where.size > KVO_ACTIONS_TEXT_MAX || where.offset > textSize ||
        where.size > textSize - where.offset)
        return false;
    out.assign(texts + where.offset, where.size);
    return true;
}

} // namespace

// On failure bytes stays empty and why holds the reason. The generation is left at 0 here, since
// publishActions keeps the view's own.
bool encodeActions(const ActionSet& set, std::string& bytes, std::string& why) {
    bytes.clear();
    if (set.actions.size() > KVO_ACTIONS_COUNT_MAX) {
        why = "more than " + std::to_string(KVO_ACTIONS_COUNT_MAX) + " actions";
        return false;
    }
    std::string records, texts;
    for (const Action& a : set.actions) {
        KvoAction r;
        // Clears padding and unset fields too, as the record is copied out byte for byte.
        memset(&r, 0, sizeof r);
        r.id = a.id;
        r.kind = a.kind;
        r.file = a.file;
        r.line = a.line;
        if (!addText(texts, a.condition, r.condition) ||
            !addText(texts, a.hitCondition, r.hitCondition) ||
            !addText(texts, a.logMessage, r.logMessage) ||
            !addText(texts, a.expression, r.expression)) {
            why = "a text of action " + std::to_string(a.id) + " is longer than " +
                  std::to_string(KVO_ACTIONS_TEXT_MAX) + " bytes";
            return false;
        }
        records.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    // Summed in 64 bits and checked against the limit before it is narrowed to the header's 32-bit
    // size.
    const uint64_t total = uint64_t(kHeader) + records.size() + texts.size();
    if (total > KVO_ACTIONS_SIZE_MAX) {
        why = "the actions take " + std::to_string(total) + " bytes, more than the block's " +
              std::to_string(KVO_ACTIONS_SIZE_MAX);
        return false;
    }
    KvoActionsHeader h;
    memset(&h, 0, sizeof h);
    h.magic = KVO_ACTIONS_MAGIC;
    h.version = KVO_INSPECT_VERSION;
    h.size = static_cast<uint32_t>(total);
    h.flags = set.flags;
    h.count = static_cast<uint32_t>(set.actions.size());
    h.textSize = static_cast<uint32_t>(texts.size());
    bytes.assign(reinterpret_cast<const char*>(&h), sizeof h);
    bytes += records;
    bytes += texts;
    return true;
}

bool publishActions(void* view, size_t room, const std::string& bytes) {
    // Refused before the view is touched. The header minimum also keeps the size subtraction in
    // the second memcpy from wrapping.
    if (bytes.size() < kHeader || bytes.size() > room) return false;
    char* base = static_cast<char*>(view);
    volatile uint32_t* generation = const_cast<volatile uint32_t*>(generationOf(view));
    // The load and the stores are separate steps, so this relies on one writer at a time. From 4
    // the word goes to 5, then 6; from a left-over 5 it is rounded to 6 and goes to 7, then 8.
    uint32_t g = __atomic_load_n(generation, __ATOMIC_SEQ_CST);
    g += g & 1; // a write that was never finished counts as done
    __atomic_store_n(generation, g + 1, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST); // no byte below is written before the odd value
    memcpy(base, bytes.data(), kGeneration);
    // The two copies go around the 4-byte generation: the encoded 0 would overwrite the odd value
    // that tells readers to keep away.
    memcpy(base + kGeneration + 4, bytes.data() + kGeneration + 4, bytes.size() - kGeneration - 4);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(generation, g + 2, __ATOMIC_SEQ_CST);
    return true;
}

// A header that fails a check gives an empty set, while a bad record is dropped by itself and the
// others are kept.
ActionSet decodeActions(const char* data, size_t size) {
    ActionSet set;
    if (size < kHeader) return set;
    KvoActionsHeader h;
    memcpy(&h, data, sizeof h);
    // The block exists from version 2 on; a later version's layout is not read as this one's.
    if (h.magic != KVO_ACTIONS_MAGIC || h.version < 2 || h.version > KVO_INSPECT_VERSION)
        return set;
    if (h.size < kHeader || h.size > size || h.size > KVO_ACTIONS_SIZE_MAX ||
        h.count > KVO_ACTIONS_COUNT_MAX)
        return set;
    const uint64_t recordsEnd = uint64_t(kHeader) + uint64_t(h.count) * kRecord;
    // The records must fit before the remainder is computed, or the subtraction would wrap.
    if (recordsEnd > h.size || h.textSize > h.size - recordsEnd) return set;
    set.flags = h.flags;
    const char* texts = data + recordsEnd;
    set.actions.reserve(h.count);
    for (uint32_t i = 0; i < h.count; ++i) {
        KvoAction r;
        memcpy(&r, data + kHeader + size_t(i) * kRecord, sizeof r);
        if (r.kind != KVO_ACTION_BREAKPOINT && r.kind != KVO_ACTION_WATCH) continue;
        Action a;
        a.id = r.id;
        a.kind = r.kind;
        a.file = r.file;
        a.line = r.line;
        if (!readText(texts, h.textSize, r.condition, a.condition) ||
            !readText(texts, h.textSize, r.hitCondition, a.hitCondition) ||
            !readText(texts, h.textSize, r.logMessage, a.logMessage) ||
            !readText(texts, h.textSize, r.expression, a.expression))
            continue;
        set.actions.push_back(std::move(a));
    }
    return set;
}

// Busy leaves set and generation_ as they were, so the caller keeps its last actions and can look
// again. Taken means that set was replaced, perhaps by an empty one.
ActionsReader::Look ActionsReader::look(const void* view, size_t room, ActionSet& set) {
    if (room < kHeader) {
        // A view too small for a header counts as an empty set, reported as Taken at the first
        // look and Unchanged afterwards.
        if (taken_) return Look::Unchanged;
        taken_ = true;
        set = ActionSet();
        return Look::Taken;
    }
    const volatile uint32_t* generation = generationOf(view);
    const uint32_t g = __atomic_load_n(generation, __ATOMIC_SEQ_CST);
    // Until something has been taken, generation_ has nothing to compare with, so taken_ is tested
    // first.
    if (taken_ && g == generation_) return Look::Unchanged;
    if (g & 1) return Look::Busy;
    const char* base = static_cast<const char*>(view);
    KvoActionsHeader h;
    memcpy(&h, base, sizeof h);
    // As much as the header says, if that lies in the view; the copy's checks decide the rest.
    const size_t n =
        h.size >= kHeader && h.size <= room && h.size <= KVO_ACTIONS_SIZE_MAX ? h.size : kHeader;
    // The buffer only grows and may hold older bytes past n, which is why n and not its size goes
    // to decodeActions.
    if (copy_.size() < n) copy_.resize(n);
    memcpy(copy_.data(), base, n);
    __atomic_thread_fence(__ATOMIC_SEQ_CST); // the copy is read before the generation again
    // If the writer began during the copy, say 6 became 7, the bytes may mix two blocks and are
    // dropped undecoded. The header read earlier may be mixed as well, but n was held within room.
    if (__atomic_load_n(generation, __ATOMIC_SEQ_CST) != g) return Look::Busy;
    set = decodeActions(copy_.data(), n);
    taken_ = true;
    generation_ = g;
    return Look::Taken;
}

} // namespace kvotools
