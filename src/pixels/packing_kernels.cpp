#include "pixels/packing_kernels.h"

#include <immintrin.h>

#include "bmp/bit_fields.h"
#include "pixels/pixel_layouts.h"
#include "processor/byte_masks.h"
#include "processor/kernel_targets.h"

namespace {

// Eight pixels are 24 input bytes, loaded as two runs of four pixels, bytes 0 to 15 and 12 to
// 27: the second load reaches 4 bytes beyond them, so a block is packed only while 10 pixels
// remain. Sixteen pixels (one 32-byte register, runs at 0, 12, 24 and 36) need 18.
constexpr uint32_t kBlockPixels = 8;
constexpr uint32_t kBlockReach = 10;
constexpr uint32_t kWideBlockPixels = 16;
constexpr uint32_t kWideBlockReach = 18;

SSSE3_KERNEL inline __m128i Load128(const uint8_t *in)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
}

// Four pixels from `low` in the low 16-byte half, four from `high` in the high one.
AVX2_KERNEL inline __m256i LoadHalves(const uint8_t *low, const uint8_t *high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}

// From four pixels at the front of 16 bytes: blue | green << 8 in the four 16-bit lanes of the
// low half, red << 8 in those of the high half.
constexpr char kSplitFour[16] = {0, 1, 3, 4, 6, 7, 9, 10, -1, 2, -1, 5, -1, 8, -1, 11};

// AVX-512: 32 pixels, 96 input bytes, make two registers of sixteen 16-bit pixels. Register r
// permutes its pixels' bytes from the 64 input bytes from 32r on, which hold them: blue and green
// into the low and high byte of each 16-bit lane, and red into the high byte of another. A row's
// last block is loaded and stored through byte masks.
constexpr uint32_t kPackBlockPixels = 32;

constexpr ByteTable PackGather(int r, bool red)
{
    ByteTable table{};
    for (int j = 0; j < 32; ++j) {
        const int pixel = 16 * r + j / 2;
        table.bytes[j] = static_cast<uint8_t>(3 * pixel + (red ? 2 : j % 2) - 32 * r);
    }
    return table;
}

constexpr ByteTable kPackBlueGreen[2] = {PackGather(0, false), PackGather(1, false)};
constexpr ByteTable kPackRed[2] = {PackGather(0, true), PackGather(1, true)};
constexpr uint32_t kHighBytes = 0xAAAAAAAA;

// Each channel's top bits, blue's at bit 0, green's above them, red's above green's. Blue and
// green are kept to their top bits in place, then one multiply-add of each lane's two bytes
// puts green (times 2^greenUp) above blue, and one right shift brings both into their fields.
template <ChannelMasks Masks>
struct Packing16 {
    static constexpr ChannelMasks kMasks = Masks;
    static constexpr int kBlueBits = FieldOf(kMasks.blue).bits;
    static constexpr int kGreenBits = FieldOf(kMasks.green).bits;
    static constexpr int kRedBits = FieldOf(kMasks.red).bits;
    static_assert(FieldOf(kMasks.blue).low == 0 && FieldOf(kMasks.green).low == kBlueBits &&
                      FieldOf(kMasks.red).low == kBlueBits + kGreenBits,
                  "blue, green and red fields side by side from bit 0");

    static constexpr int kGreenAt = kBlueBits;
    static constexpr int kRedAt = kBlueBits + kGreenBits;
    static constexpr int kBlueDown = 8 - kBlueBits;
    static constexpr int kGreenUp = kGreenAt + kGreenBits - 8 + kBlueDown;
    static constexpr int kRedDown = 16 - kRedAt - kRedBits;
    static constexpr short kTopBits =
        static_cast<short>((0xFF00 << (8 - kGreenBits) & 0xFF00) | (0xFF << kBlueDown & 0xFF));
    static constexpr short kWeights = static_cast<short>(1 | (1 << kGreenUp) << 8);
    static constexpr short kRedField = static_cast<short>(((1 << kRedBits) - 1) << kRedAt);

    // Pixels 0 to 3 and 4 to 7 split by kSplitFour.
    SSSE3_KERNEL static __m128i PackEight(__m128i front, __m128i back)
    {
        const __m128i blueGreen = _mm_and_si128(_mm_unpacklo_epi64(front, back), _mm_set1_epi16(kTopBits));
        const __m128i red =
            _mm_and_si128(_mm_srli_epi16(_mm_unpackhi_epi64(front, back), kRedDown), _mm_set1_epi16(kRedField));
        const __m128i low = _mm_srli_epi16(_mm_maddubs_epi16(blueGreen, _mm_set1_epi16(kWeights)), kBlueDown);
        return _mm_or_si128(low, red);
    }

    // Sixteen pixels from lanes of blue | green << 8 and of red << 8.
    AVX2_KERNEL static __m256i PackLanes(__m256i blueGreenLanes, __m256i redLanes)
    {
        const __m256i blueGreen = _mm256_and_si256(blueGreenLanes, _mm256_set1_epi16(kTopBits));
        const __m256i red = _mm256_and_si256(_mm256_srli_epi16(redLanes, kRedDown), _mm256_set1_epi16(kRedField));
        const __m256i low = _mm256_srli_epi16(_mm256_maddubs_epi16(blueGreen, _mm256_set1_epi16(kWeights)), kBlueDown);
        return _mm256_or_si256(low, red);
    }

    AVX2_KERNEL static __m256i PackSixteen(__m256i front, __m256i back)
    {
        return PackLanes(_mm256_unpacklo_epi64(front, back), _mm256_unpackhi_epi64(front, back));
    }

    // Register r of a block from the input's 32-byte thirds r and r + 1.
    AVX512_KERNEL static __m256i PackRegister(const __m256i *tables, int r, __m256i third, __m256i next)
    {
        const __m256i blueGreen = _mm256_permutex2var_epi8(third, tables[r], next);
        const __m256i red = _mm256_maskz_permutex2var_epi8(_cvtu32_mask32(kHighBytes), third, tables[2 + r], next);
        return PackLanes(blueGreen, red);
    }

    AVX512_KERNEL static uint32_t Permuted(uint8_t *out, const uint8_t *in, uint32_t count)
    {
        const __m256i tables[4] = {LoadTable(kPackBlueGreen[0]), LoadTable(kPackBlueGreen[1]), LoadTable(kPackRed[0]),
                                   LoadTable(kPackRed[1])};
        static constexpr int32_t kThirds[3] = {0, 32, 64};
        return ConvertInBlocks<kPackBlockPixels, 3, 2, 2>(out, in, count, kThirds, [&](int r, auto load) AVX512_KERNEL {
            return PackRegister(tables, r, load(r), load(r + 1));
        });
    }

    SSSE3_KERNEL static uint32_t EightsFrom(uint32_t k, uint8_t *out, const uint8_t *in, uint32_t count)
    {
        const __m128i split = Load128(reinterpret_cast<const uint8_t *>(kSplitFour));
        for (; k + kBlockReach <= count; k += kBlockPixels) {
            const uint8_t *p = in + 3 * k;
            const __m128i front = _mm_shuffle_epi8(Load128(p), split);
            const __m128i back = _mm_shuffle_epi8(Load128(p + 12), split);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), PackEight(front, back));
        }
        return k;
    }

    AVX2_KERNEL static uint32_t Sixteens(uint8_t *out, const uint8_t *in, uint32_t count)
    {
        const __m256i split = _mm256_broadcastsi128_si256(Load128(reinterpret_cast<const uint8_t *>(kSplitFour)));
        uint32_t k = 0;
        for (; k + kWideBlockReach <= count; k += kWideBlockPixels) {
            const uint8_t *p = in + 3 * k;
            const __m256i front = _mm256_shuffle_epi8(LoadHalves(p, p + 24), split);
            const __m256i back = _mm256_shuffle_epi8(LoadHalves(p + 12, p + 36), split);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k), PackSixteen(front, back));
        }
        return EightsFrom(k, out, in, count);
    }
};

using Packing555 = Packing16<MasksOf(FileLayout(16, 0))>;
using Packing565 = Packing16<MasksOf(FileLayout(16, Layout565))>;
using Packing444 = Packing16<MasksOf(FileLayout(16, Layout444))>;

// Blue, green, red to blue, green, red, 0: four pixels of 12 bytes at the front of each half.
constexpr char kExpandFour[16] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1};
constexpr uint32_t kExpandBlockReach = 19;

// Eight pixels at a time as bytes 0 to 15 and 8 to 23, so nothing past them is read.
SSSE3_KERNEL uint32_t Expand32EightsFrom(uint32_t k, uint8_t *out, const uint8_t *in, uint32_t count)
{
    const __m128i front = Load128(reinterpret_cast<const uint8_t *>(kExpandFour));
    const __m128i back = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    for (; k + kBlockPixels <= count; k += kBlockPixels) {
        const uint8_t *p = in + 3 * k;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), _mm_shuffle_epi8(Load128(p), front));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k + 16), _mm_shuffle_epi8(Load128(p + 8), back));
    }
    return k;
}

// Eight pixels from one 32-byte load: a dword permutation puts the first four pixels' 12 bytes
// in the low half and the next four's in the high one, where the byte shuffle adds the zeros.
AVX2_KERNEL inline __m256i ExpandEight(const uint8_t *in, __m256i halves, __m256i expand)
{
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(pixels, halves), expand);
}

// AVX-512: 32 pixels, 96 input bytes, make four registers of eight 32-bit pixels. Register r
// permutes its bytes from the 32 input bytes from kExpandWindow[r] on, which hold its pixels
// (the last window ends with the block), its fourth bytes cleared by the permute's mask. A
// row's last block is loaded and stored through byte masks.
constexpr uint32_t kExpandBlockPixels = 32;
constexpr int32_t kExpandWindow[4] = {0, 24, 48, 64};

constexpr ByteTable ExpandGather(int r)
{
    ByteTable table{};
    for (int j = 0; j < 32; ++j)
        table.bytes[j] = static_cast<uint8_t>(j % 4 == 3 ? 0 : 3 * (8 * r + j / 4) + j % 4 - kExpandWindow[r]);
    return table;
}

constexpr ByteTable kExpandGather[4] = {ExpandGather(0), ExpandGather(1), ExpandGather(2), ExpandGather(3)};
constexpr uint32_t kFirstThreeOfFour = 0x77777777;

AVX512_KERNEL inline __m256i ExpandRegister(const __m256i *gather, int r, __m256i window)
{
    return _mm256_maskz_permutexvar_epi8(_cvtu32_mask32(kFirstThreeOfFour), gather[r], window);
}

} // namespace

SSSE3_KERNEL uint32_t Pack555Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing555::EightsFrom(0, out, in, count);
}

SSSE3_KERNEL uint32_t Pack565Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing565::EightsFrom(0, out, in, count);
}

SSSE3_KERNEL uint32_t Pack444Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing444::EightsFrom(0, out, in, count);
}

AVX2_KERNEL uint32_t Pack555Avx2(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing555::Sixteens(out, in, count);
}

AVX2_KERNEL uint32_t Pack565Avx2(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing565::Sixteens(out, in, count);
}

AVX2_KERNEL uint32_t Pack444Avx2(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing444::Sixteens(out, in, count);
}

SSSE3_KERNEL uint32_t Expand32Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Expand32EightsFrom(0, out, in, count);
}

// Sixteen pixels at a time, loads at 0 and 24: the second reaches 8 bytes beyond the block, so
// it is expanded only while 19 pixels remain.
AVX2_KERNEL uint32_t Expand32Avx2(uint8_t *out, const uint8_t *in, uint32_t count)
{
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i expand = _mm256_broadcastsi128_si256(Load128(reinterpret_cast<const uint8_t *>(kExpandFour)));
    uint32_t k = 0;
    for (; k + kExpandBlockReach <= count; k += kWideBlockPixels) {
        const uint8_t *p = in + 3 * k;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * k), ExpandEight(p, halves, expand));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * k + 32), ExpandEight(p + 24, halves, expand));
    }
    return Expand32EightsFrom(k, out, in, count);
}

AVX512_KERNEL uint32_t Expand32Avx512(uint8_t *out, const uint8_t *in, uint32_t count)
{
    __m256i gather[4];
    for (int r = 0; r < 4; ++r)
        gather[r] = LoadTable(kExpandGather[r]);
    return ConvertInBlocks<kExpandBlockPixels, 3, 4, 4>(
        out, in, count, kExpandWindow,
        [&](int r, auto load) AVX512_KERNEL { return ExpandRegister(gather, r, load(r)); });
}

AVX512_KERNEL uint32_t Pack555Avx512(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing555::Permuted(out, in, count);
}

AVX512_KERNEL uint32_t Pack565Avx512(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing565::Permuted(out, in, count);
}

AVX512_KERNEL uint32_t Pack444Avx512(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Packing444::Permuted(out, in, count);
}
