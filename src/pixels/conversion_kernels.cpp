#include "pixels/conversion_kernels.h"

#include <immintrin.h>

#include "bmp/bit_fields.h"
#include "pixels/pixel_layouts.h"
#include "processor/byte_masks.h"
#include "processor/kernel_targets.h"

namespace {

// Eight pixels make 24 output bytes, stored as two 16-byte writes 12 bytes apart; the second
// reaches 4 bytes beyond them, so a block is converted only while 10 pixels remain. Sixteen
// pixels (one 32-byte register) are four such writes and need 18; stored as two 32-byte
// writes 24 bytes apart they need 19.
constexpr uint32_t kBlockPixels = 8;
constexpr uint32_t kBlockReach = 10;
constexpr uint32_t kWideBlockPixels = 16;
constexpr uint32_t kWideBlockReach = 18;
constexpr uint32_t kJoinedBlockReach = 19;

// Four blue, green, red, x lanes to twelve bytes at the front (of each 16-byte half).
constexpr char kDropFourth[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1};

SSSE3_KERNEL inline __m128i DropFourthBytes(__m128i lanes)
{
    return _mm_shuffle_epi8(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kDropFourth)));
}

SSSE3_KERNEL inline void StoreEight(uint8_t *out, __m128i low, __m128i high)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), DropFourthBytes(low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), DropFourthBytes(high));
}

AVX2_KERNEL inline __m256i DropFourthBytes(__m256i lanes)
{
    return _mm256_shuffle_epi8(
        lanes, _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kDropFourth))));
}

// Sixteen pixels from the lanes of pixels 0 to 3 and 8 to 11 (low) and 4 to 7 and 12 to 15.
AVX2_KERNEL inline void StoreSixteen(uint8_t *out, __m256i low, __m256i high)
{
    const __m256i a = DropFourthBytes(low), b = DropFourthBytes(high);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(a));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_castsi256_si128(b));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 36), _mm256_extracti128_si256(b, 1));
}

// A 16-bit arrangement's channels, each moved to the top of its output byte: blue | green << 8
// in one 16-bit lane, red in the low byte of another. Blue takes bits 0 to 4 and red 5 bits
// at the top of the fields; green is any field between them.
template <ChannelMasks Masks>
struct BgrFrom16 {
    static constexpr ChannelMasks kMasks = Masks;
    static constexpr FieldBits kGreenField = FieldOf(kMasks.green);
    static constexpr FieldBits kRedField = FieldOf(kMasks.red);
    static_assert(kMasks.blue == 0x1F && kRedField.bits == 5, "blue in bits 0 to 4, red 5 bits wide");

    static constexpr short kBlue = 0xF8;
    static constexpr short kGreen = static_cast<short>(0xFF00 << (8 - kGreenField.bits) & 0xFF00);
    static constexpr int kGreenUp = 16 - kGreenField.low - kGreenField.bits;
    static constexpr int kRedDown = kRedField.low - 3;

    SSSE3_KERNEL static void ConvertEight(uint8_t *out, __m128i v)
    {
        const __m128i blueGreen = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 3), _mm_set1_epi16(kBlue)),
                                               _mm_and_si128(_mm_slli_epi16(v, kGreenUp), _mm_set1_epi16(kGreen)));
        const __m128i red = _mm_and_si128(_mm_srli_epi16(v, kRedDown), _mm_set1_epi16(kBlue));
        StoreEight(out, _mm_unpacklo_epi16(blueGreen, red), _mm_unpackhi_epi16(blueGreen, red));
    }

    AVX2_KERNEL static void ConvertSixteen(uint8_t *out, __m256i v)
    {
        const __m256i blueGreen =
            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, 3), _mm256_set1_epi16(kBlue)),
                            _mm256_and_si256(_mm256_slli_epi16(v, kGreenUp), _mm256_set1_epi16(kGreen)));
        const __m256i red = _mm256_and_si256(_mm256_srli_epi16(v, kRedDown), _mm256_set1_epi16(kBlue));
        StoreSixteen(out, _mm256_unpacklo_epi16(blueGreen, red), _mm256_unpackhi_epi16(blueGreen, red));
    }

    SSSE3_KERNEL static uint32_t EightsFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
    {
        for (; k + kBlockReach <= count; k += kBlockPixels)
            ConvertEight(out + 3 * k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * k)));
        return k;
    }

    AVX2_KERNEL static uint32_t Sixteens(uint8_t *out, const uint8_t *source, uint32_t count)
    {
        uint32_t k = 0;
        for (; k + kWideBlockReach <= count; k += kWideBlockPixels)
            ConvertSixteen(out + 3 * k, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 2 * k)));
        return EightsFrom(k, out, source, count);
    }
};

SSSE3_KERNEL uint32_t Plain32EightsFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
{
    for (; k + kBlockReach <= count; k += kBlockPixels)
        StoreEight(out + 3 * k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * k)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * k + 16)));
    return k;
}

// Eight 32-bit pixels to 24 bytes at the front of the register: the dropped fourth bytes leave
// twelve in each half, which one dword permutation joins.
AVX2_KERNEL inline __m256i JoinEight(const uint8_t *source, __m256i join)
{
    return _mm256_permutevar8x32_epi32(DropFourthBytes(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source))),
                                       join);
}

// AVX-512: 32 pixels make 96 output bytes, three registers; register r holds output bytes 32r
// to 32r + 31. A byte permute gathers into each of its 8-byte groups the source pixels that the
// group's output bytes come from, which lie in the 32 source bytes from `kWindowStep` x r on;
// then each output byte is given its byte of the pixels (reading: a channel's field brought to
// the top of the byte, the bits below it cleared; writing: a byte of the 32-bit pixel, or 0).
// The last block of a row is loaded and stored through byte masks: no byte beyond the row is
// read or written, and no pixel is left to the caller.
constexpr uint32_t kPermutedBlockPixels = 32;

// The pixel and channel of output byte j of register r.
struct OutputByte {
    int pixel;
    int channel;
};

constexpr OutputByte OutputByteOf(int r, int j)
{
    const int b = 32 * r + j;
    return {b / 3, b % 3};
}

// The first pixel an 8-byte group of output bytes takes a byte of.
constexpr int GroupPixel(int r, int j)
{
    return (32 * r + j / 8 * 8) / 3;
}

// A 16-bit arrangement's channels, blue, green, red, each moved to the top of its output byte
// by a bit-field selection from the 64-bit lane that holds the pixel's 16 bits.
template <ChannelMasks Masks>
struct BgrFrom16Permuted {
    static constexpr ChannelMasks kMasks = Masks;
    static constexpr FieldBits kFields[3] = {FieldOf(kMasks.blue), FieldOf(kMasks.green), FieldOf(kMasks.red)};
    static constexpr int kWindowStep = 16;

    // Up to four pixels of 2 bytes in each 8-byte group, from the group's first pixel on; the
    // index wraps within the window for a pixel past the block, whose bytes no field takes.
    static constexpr ByteTable Gather(int r)
    {
        ByteTable table{};
        for (int j = 0; j < 32; ++j)
            table.bytes[j] = static_cast<uint8_t>((2 * GroupPixel(r, j) + j % 8 - kWindowStep * r) & 31);
        return table;
    }

    // The bit at which each output byte's 8 bits begin, the field's top bit landing on bit 7;
    // below the lane's bit 0 the selection wraps to its top bits, which Keep clears.
    static constexpr ByteTable Select(int r)
    {
        ByteTable table{};
        for (int j = 0; j < 32; ++j) {
            const OutputByte at = OutputByteOf(r, j);
            const FieldBits field = kFields[at.channel];
            const int lanePixel = at.pixel - GroupPixel(r, j);
            table.bytes[j] = static_cast<uint8_t>((16 * lanePixel + field.low + field.bits - 8) & 63);
        }
        return table;
    }

    static constexpr ByteTable Keep(int r)
    {
        ByteTable table{};
        for (int j = 0; j < 32; ++j)
            table.bytes[j] = static_cast<uint8_t>(0xFF00 >> kFields[OutputByteOf(r, j).channel].bits);
        return table;
    }

    // Each output byte's pixel lies whole in its register's window, where its group gathers it.
    static constexpr bool WindowsHoldTheirPixels()
    {
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 32; ++j) {
                const int at = 2 * OutputByteOf(r, j).pixel - kWindowStep * r;
                if (at < 0 || at + 1 >= 32 || OutputByteOf(r, j).pixel - GroupPixel(r, j) > 3)
                    return false;
            }
        return true;
    }
    static_assert(WindowsHoldTheirPixels());

    static constexpr ByteTable kGather[3] = {Gather(0), Gather(1), Gather(2)};
    static constexpr ByteTable kSelect[3] = {Select(0), Select(1), Select(2)};
    static constexpr ByteTable kKeep[3] = {Keep(0), Keep(1), Keep(2)};

    // The tables as registers, loaded once a row.
    struct Tables {
        __m256i gather[3], select[3], keep[3];
    };

    AVX512_KERNEL static Tables LoadTables()
    {
        Tables t;
        for (int r = 0; r < 3; ++r) {
            t.gather[r] = LoadTable(kGather[r]);
            t.select[r] = LoadTable(kSelect[r]);
            t.keep[r] = LoadTable(kKeep[r]);
        }
        return t;
    }

    AVX512_KERNEL static __m256i Register(const Tables &t, int r, __m256i window)
    {
        return _mm256_and_si256(SelectBits(t.select[r], PermuteBytes(t.gather[r], window)), t.keep[r]);
    }

    AVX512_KERNEL static uint32_t Permuted(uint8_t *out, const uint8_t *source, uint32_t count)
    {
        const Tables t = LoadTables();
        static constexpr int32_t kWindows[3] = {0, kWindowStep, 2 * kWindowStep};
        return ConvertInBlocks<kPermutedBlockPixels, 2, 3, 3>(
            out, source, count, kWindows, [&](int r, auto load) AVX512_KERNEL { return Register(t, r, load(r)); });
    }
};

// 8-8-8 pixels: register r takes its bytes from the 64 source bytes from 32r on (the pixels of
// its output bytes lie there), by one permute of two registers, the fourth bytes left out.
constexpr ByteTable Plain32Gather(int r)
{
    ByteTable table{};
    for (int j = 0; j < 32; ++j) {
        const OutputByte at = OutputByteOf(r, j);
        table.bytes[j] = static_cast<uint8_t>(4 * at.pixel + at.channel - 32 * r);
    }
    return table;
}

constexpr ByteTable kPlain32Gather[3] = {Plain32Gather(0), Plain32Gather(1), Plain32Gather(2)};

constexpr ChannelMasks k555 = MasksOf(FileLayout(16, 0));
constexpr ChannelMasks k565 = MasksOf(FileLayout(16, Layout565));

} // namespace

SSSE3_KERNEL uint32_t Convert555Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<k555>::EightsFrom(0, out, source, count);
}

SSSE3_KERNEL uint32_t Convert565Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<k565>::EightsFrom(0, out, source, count);
}

SSSE3_KERNEL uint32_t ConvertPlain32Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return Plain32EightsFrom(0, out, source, count);
}

AVX2_KERNEL uint32_t Convert555Avx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<k555>::Sixteens(out, source, count);
}

AVX2_KERNEL uint32_t Convert565Avx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<k565>::Sixteens(out, source, count);
}

// Sixteen pixels, two registers, at a time: each is stored whole, its last 8 bytes overwritten
// by the next store (or left to the pixels after the block).
AVX2_KERNEL uint32_t ConvertPlain32Avx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    uint32_t k = 0;
    for (; k + kJoinedBlockReach <= count; k += kWideBlockPixels) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 3 * k), JoinEight(source + 4 * k, join));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 3 * k + 24), JoinEight(source + 4 * k + 32, join));
    }
    return Plain32EightsFrom(k, out, source, count);
}

AVX512_KERNEL uint32_t Convert555Avx512(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16Permuted<k555>::Permuted(out, source, count);
}

AVX512_KERNEL uint32_t Convert565Avx512(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16Permuted<k565>::Permuted(out, source, count);
}

// 32 pixels, 128 source bytes in four registers, at a time.
AVX512_KERNEL uint32_t ConvertPlain32Avx512(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const __m256i gather[3] = {LoadTable(kPlain32Gather[0]), LoadTable(kPlain32Gather[1]),
                               LoadTable(kPlain32Gather[2])};
    static constexpr int32_t kQuarters[4] = {0, 32, 64, 96};
    return ConvertInBlocks<kPermutedBlockPixels, 4, 3, 3>(
        out, source, count, kQuarters,
        [&](int r, auto load) AVX512_KERNEL { return _mm256_permutex2var_epi8(load(r), gather[r], load(r + 1)); });
}
