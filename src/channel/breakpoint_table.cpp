#include "channel/breakpoint_table.h"

#include "common/invariant.h"

#if defined(KVO_VECTOR_SCAN)
#include <emmintrin.h> // usable in a function built for SSE2 even where the rest is not
#endif

namespace kvo {

// The exports check the slot index before they call in here.
void setBreakPointSlot(DebugChannelBlock& block, int32_t slot, int32_t file, int32_t line) {
    KVO_ASSERT(slotIndexInRange(slot));
    BreakPointSlot& s = block.breakPoints[slot];
    if (file < 0 || line < 0) {
        s.enabled = 0;
        return;
    }
    s.enabled = 1;
    s.file = file;
    s.line = line;
}

void copyBreakPointSlot(const DebugChannelBlock& block, int32_t slot, KvoBreakPointSlot& copy) {
    KVO_ASSERT(slotIndexInRange(slot));
    const BreakPointSlot& s = block.breakPoints[slot];
    copy.enabled = s.enabled;
    copy.file = s.file;
    copy.line = s.line;
}

void freeBreakPointSlot(DebugChannelBlock& block, int32_t slot) {
    KVO_ASSERT(slotIndexInRange(slot));
    block.breakPoints[slot].enabled = 0;
}

void freeAllBreakPointSlots(DebugChannelBlock& block) {
    for (BreakPointSlot& s : block.breakPoints)
        s.enabled = 0;
}

namespace {

constexpr int kScanGroup = 16;
static_assert(kBreakPointSlots % kScanGroup == 0, "the scan works in whole groups");

inline bool slotMatches(const BreakPointSlot& s, int32_t file, int32_t line) {
    return s.enabled != 0 && s.file == file && s.line == line;
}

#if defined(KVO_VECTOR_SCAN)
#define KVO_SSE2 __attribute__((target("sse2")))

// Compares 16 consecutive words of the table with four pattern vectors and packs the 16
// results, in word order, into the low 16 bits. Always inlined, in every build type (an
// unoptimised build keeps a plain inline function out of line): the vector scan stays the
// one function that holds SSE2 instructions, which the build checks.
KVO_SSE2 __attribute__((always_inline)) inline uint64_t
equalWords16(const unsigned char* words, __m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i* v = reinterpret_cast<const __m128i*>(words);
    const __m128i e0 = _mm_cmpeq_epi32(_mm_loadu_si128(v), a);
    const __m128i e1 = _mm_cmpeq_epi32(_mm_loadu_si128(v + 1), b);
    const __m128i e2 = _mm_cmpeq_epi32(_mm_loadu_si128(v + 2), c);
    const __m128i e3 = _mm_cmpeq_epi32(_mm_loadu_si128(v + 3), d);
    const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(e0, e1), _mm_packs_epi32(e2, e3));
    return static_cast<uint32_t>(_mm_movemask_epi8(packed));
}
#endif

#if defined(__SSE2__)
constexpr bool kSse2Throughout = true; // the compiler may use SSE2 anywhere already
#else
constexpr bool kSse2Throughout = false;
#endif
bool vectorScanChosen; // zero at load: portable until the processor is known

} // namespace

void useVectorScan(bool processorHasSse2) {
    vectorScanChosen = processorHasSse2;
}

int32_t findMatchingSlot(const DebugChannelBlock& block, int32_t file, int32_t line) {
#if defined(KVO_VECTOR_SCAN)
    if (kSse2Throughout || vectorScanChosen) return findMatchingSlotVector(block, file, line);
#endif
    return findMatchingSlotPortable(block, file, line);
}

#if defined(KVO_VECTOR_SCAN)
// This runs under the lock on every line the script executes, nearly always with no match,
// so it tests whole groups of 16 slots (48 words) without branches and walks no further
// than the first group that holds a match; the answer is exactly a plain scan's, the lowest
// matching slot. The compiler does not vectorise the stride-3 layout of the slots by itself
// (it measured several times slower), so the group is compared as 12 vectors against the
// repeating pattern enabled/file/line, giving one bit per word: a slot matches when its
// three bits are set (`enabled` is compared with 0, so its bit is flipped first). Only this
// function and its helper are built for SSE2: a 32-bit host may run on a processor without
// it, and then findMatchingSlot never comes here.
KVO_SSE2 int32_t findMatchingSlotVector(const DebugChannelBlock& block, int32_t file,
                                        int32_t line) {
    const unsigned char* words = reinterpret_cast<const unsigned char*>(block.breakPoints);
    const __m128i p0 = _mm_setr_epi32(0, file, line, 0);
    const __m128i p1 = _mm_setr_epi32(file, line, 0, file);
    const __m128i p2 = _mm_setr_epi32(line, 0, file, line);
    const uint64_t enabledBits = 0x249249249249ull; // bit 3j: slot j's `enabled` word
    for (int base = 0; base < kBreakPointSlots; base += kScanGroup) {
        const unsigned char* group = words + base * sizeof(BreakPointSlot);
        uint64_t m = equalWords16(group, p0, p1, p2, p0) |
                     equalWords16(group + 64, p1, p2, p0, p1) << 16 |
                     equalWords16(group + 128, p2, p0, p1, p2) << 32;
        m ^= enabledBits;
        const uint64_t hits = m & (m >> 1) & (m >> 2) & enabledBits;
        if (hits != 0) {
            const int32_t slot = base + __builtin_ctzll(hits) / 3;
            KVO_ASSERT(slotIndexInRange(slot) && slotMatches(block.breakPoints[slot], file, line));
            return slot;
        }
    }
    return -1;
}
#endif

int32_t findMatchingSlotPortable(const DebugChannelBlock& block, int32_t file, int32_t line) {
    const BreakPointSlot* slots = block.breakPoints;
    for (int base = 0; base < kBreakPointSlots; base += kScanGroup) {
        int32_t any = 0;
        for (int j = 0; j < kScanGroup; ++j) {
            const BreakPointSlot& s = slots[base + j];
            any |= static_cast<int32_t>(s.enabled != 0) & static_cast<int32_t>(s.file == file) &
                   static_cast<int32_t>(s.line == line);
        }
        if (any == 0) continue;
        for (int j = 0; j < kScanGroup; ++j)
            if (slotMatches(slots[base + j], file, line)) return base + j;
    }
    return -1;
}

int32_t findFreeSlot(const DebugChannelBlock& block) {
    for (int i = 0; i < kBreakPointSlots; ++i)
        if (block.breakPoints[i].enabled == 0) return i;
    return -1;
}

} // namespace kvo
