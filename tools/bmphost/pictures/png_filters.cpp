#include "pictures/png_filters.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------- one byte at a time

// a when it is nearest a + b - c, else b when that is, else c: in selections without
// branches, which photos would mispredict.
int PaethPrediction(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int nearerOfBC = pb <= pc ? b : c;
    const int distanceOfBC = pb <= pc ? pb : pc;
    return pa <= distanceOfBC ? a : nearerOfBC;
}

int Prediction(PngFilterType type, int a, int b, int c)
{
    switch (type) {
    case kPngFilterSub:
        return a;
    case kPngFilterUp:
        return b;
    case kPngFilterAverage:
        return (a + b) >> 1;
    case kPngFilterPaeth:
        return PaethPrediction(a, b, c);
    default:
        return 0;
    }
}

// Bytes [from, to) of `row` filtered with `type` into `filtered`; the sum of their magnitudes.
uint64_t FilterBytes(PngFilterType type, const uint8_t *row, const uint8_t *previous, size_t from, size_t to,
                     size_t pixelBytes, uint8_t *filtered)
{
    uint64_t sum = 0;
    for (size_t i = from; i < to; ++i) {
        const bool left = i >= pixelBytes;
        const int a = left ? row[i - pixelBytes] : 0;
        const int c = left ? previous[i - pixelBytes] : 0;
        const uint8_t value = static_cast<uint8_t>(row[i] - Prediction(type, a, previous[i], c));
        filtered[i] = value;
        sum += value < 128 ? value : 256 - value;
    }
    return sum;
}

// ---------------------------------------------------------------- sixteen bytes at a time

__m128i Load(const uint8_t *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

void Store(uint8_t *at, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), bytes);
}

// The magnitudes of `bytes` taken as signed (0 to 128) added to the two halves of `sum`.
__m128i AddMagnitudes(__m128i sum, __m128i bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i magnitudes = _mm_min_epu8(bytes, _mm_sub_epi8(zero, bytes));
    return _mm_add_epi64(sum, _mm_sad_epu8(magnitudes, zero));
}

uint64_t Total(__m128i sum)
{
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), sum);
    return halves[0] + halves[1];
}

// (a + b) / 2 rounded down: the rounded-up mean less the bit the rounding added.
__m128i Average(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

__m128i Magnitude16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The Paeth predictions of samples in 16-bit lanes: a when it is nearest a + b - c, else b
// when that is, else c.
__m128i Paeth16(__m128i a, __m128i b, __m128i c)
{
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = Magnitude16(bc);
    const __m128i pb = Magnitude16(ac);
    const __m128i pc = Magnitude16(_mm_add_epi16(bc, ac));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i cNotB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(cNotB, c), _mm_andnot_si128(cNotB, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

__m128i Paeth(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(low, high);
}

// ---------------------------------------------------------------- a pixel at a time

// The bytes a pixel of `Bytes` bytes (3 to 8) is loaded with: 4 or 8, the pixel's and those
// after it, which the unfilters read only where the row holds them.
template <size_t Bytes>
constexpr size_t kLoadBytes = Bytes <= 4 ? 4 : 8;

// The pixel at `at` in the low bytes; the bytes past it are those after it in memory.
template <size_t Bytes>
__m128i LoadPixelBytes(const uint8_t *at)
{
    if (kLoadBytes<Bytes> == 4) {
        uint32_t bytes;
        std::memcpy(&bytes, at, 4);
        return _mm_cvtsi32_si128(static_cast<int>(bytes));
    }
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(at));
}

// The pixel's bytes in the low 16-bit lanes.
template <size_t Bytes>
__m128i LoadPixel(const uint8_t *at)
{
    return _mm_unpacklo_epi8(LoadPixelBytes<Bytes>(at), _mm_setzero_si128());
}

template <size_t Bytes>
void StorePixelBytes(uint8_t *at, __m128i bytes)
{
    if (kLoadBytes<Bytes> == 4) {
        const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(at, &word, Bytes);
    } else {
        uint64_t word;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(&word), bytes);
        std::memcpy(at, &word, Bytes);
    }
}

template <size_t Bytes>
void StorePixel(uint8_t *at, __m128i samples)
{
    StorePixelBytes<Bytes>(at, _mm_packus_epi16(samples, samples));
}

// The prediction of `Type` for the bytes of a pixel in 16-bit lanes.
template <PngFilterType Type>
__m128i Prediction16(__m128i a, __m128i b, __m128i c)
{
    if (Type == kPngFilterSub)
        return a;
    if (Type == kPngFilterAverage)
        return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    return Paeth16(a, b, c);
}

// Sub, Average or Paeth undone after the first pixel. Each pixel depends on the one unfiltered
// before it: a step a pixel, its bytes side by side in one register (pixels of 3 bytes or more,
// but the last pixels, whose loads would pass the row's end), or one byte after another.
template <PngFilterType Type, size_t Bytes>
void UnfilterAfterFirstPixel(const uint8_t *filtered, const uint8_t *previous, size_t bytes, uint8_t *row)
{
    size_t i = Bytes;
    if (Bytes >= 3) {
        const __m128i low = _mm_set1_epi16(0xFF);
        __m128i a = LoadPixel<Bytes>(row);
        __m128i c = LoadPixel<Bytes>(previous);
        for (; i + kLoadBytes<Bytes> <= bytes; i += Bytes) {
            const __m128i b = LoadPixel<Bytes>(previous + i);
            a = _mm_and_si128(_mm_add_epi16(LoadPixel<Bytes>(filtered + i), Prediction16<Type>(a, b, c)), low);
            StorePixel<Bytes>(row + i, a);
            c = b;
        }
    }
    for (; i < bytes; ++i)
        row[i] = static_cast<uint8_t>(filtered[i] + Prediction(Type, row[i - Bytes], previous[i], previous[i - Bytes]));
}

template <size_t Bytes>
void UnfilterAfterFirstPixel(PngFilterType type, const uint8_t *filtered, const uint8_t *previous, size_t bytes,
                             uint8_t *row)
{
    if (type == kPngFilterSub)
        UnfilterAfterFirstPixel<kPngFilterSub, Bytes>(filtered, previous, bytes, row);
    else if (type == kPngFilterAverage)
        UnfilterAfterFirstPixel<kPngFilterAverage, Bytes>(filtered, previous, bytes, row);
    else
        UnfilterAfterFirstPixel<kPngFilterPaeth, Bytes>(filtered, previous, bytes, row);
}

void UnfilterUp(const uint8_t *filtered, const uint8_t *previous, size_t bytes, uint8_t *row)
{
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        Store(row + i, _mm_add_epi8(Load(filtered + i), Load(previous + i)));
    for (; i < bytes; ++i)
        row[i] = static_cast<uint8_t>(filtered[i] + previous[i]);
}

} // namespace

PngFilterType FilterRow(const uint8_t *row, const uint8_t *previous, size_t bytes, size_t pixelBytes, uint8_t *filtered)
{
    // The three sums in one pass, Paeth's bytes stored on the way (photos take it most);
    // Sub or Average, when smaller, written again.
    const size_t first = pixelBytes < bytes ? pixelBytes : bytes;
    uint64_t sub = FilterBytes(kPngFilterSub, row, previous, 0, first, pixelBytes, filtered);
    uint64_t average = FilterBytes(kPngFilterAverage, row, previous, 0, first, pixelBytes, filtered);
    uint64_t paeth = FilterBytes(kPngFilterPaeth, row, previous, 0, first, pixelBytes, filtered);
    __m128i subSum = _mm_setzero_si128();
    __m128i averageSum = _mm_setzero_si128();
    __m128i paethSum = _mm_setzero_si128();
    size_t i = first;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = Load(row + i);
        const __m128i a = Load(row + i - pixelBytes);
        const __m128i b = Load(previous + i);
        const __m128i c = Load(previous + i - pixelBytes);
        subSum = AddMagnitudes(subSum, _mm_sub_epi8(x, a));
        averageSum = AddMagnitudes(averageSum, _mm_sub_epi8(x, Average(a, b)));
        const __m128i paethBytes = _mm_sub_epi8(x, Paeth(a, b, c));
        paethSum = AddMagnitudes(paethSum, paethBytes);
        Store(filtered + i, paethBytes);
    }
    const size_t tail = i;
    sub += Total(subSum) + FilterBytes(kPngFilterSub, row, previous, tail, bytes, pixelBytes, filtered);
    average += Total(averageSum) + FilterBytes(kPngFilterAverage, row, previous, tail, bytes, pixelBytes, filtered);
    paeth += Total(paethSum) + FilterBytes(kPngFilterPaeth, row, previous, tail, bytes, pixelBytes, filtered);
    if (paeth < sub && paeth < average)
        return kPngFilterPaeth; // its bytes written last
    const PngFilterType type = sub <= average ? kPngFilterSub : kPngFilterAverage;
    FilterBytes(type, row, previous, 0, first, pixelBytes, filtered);
    for (i = first; i + 16 <= bytes; i += 16) {
        const __m128i x = Load(row + i);
        const __m128i a = Load(row + i - pixelBytes);
        Store(filtered + i, _mm_sub_epi8(x, type == kPngFilterSub ? a : Average(a, Load(previous + i))));
    }
    FilterBytes(type, row, previous, tail, bytes, pixelBytes, filtered);
    return type;
}

void UnfilterRow(PngFilterType type, const uint8_t *filtered, const uint8_t *previous, size_t bytes, size_t pixelBytes,
                 uint8_t *row)
{
    if (type == kPngFilterNone) {
        std::memcpy(row, filtered, bytes);
        return;
    }
    if (type == kPngFilterUp) {
        UnfilterUp(filtered, previous, bytes, row);
        return;
    }
    // The first pixel has nothing to its left.
    const size_t first = pixelBytes < bytes ? pixelBytes : bytes;
    for (size_t i = 0; i < first; ++i)
        row[i] = static_cast<uint8_t>(filtered[i] + Prediction(type, 0, previous[i], 0));
    switch (pixelBytes) {
    case 1:
        return UnfilterAfterFirstPixel<1>(type, filtered, previous, bytes, row);
    case 2:
        return UnfilterAfterFirstPixel<2>(type, filtered, previous, bytes, row);
    case 3:
        return UnfilterAfterFirstPixel<3>(type, filtered, previous, bytes, row);
    case 4:
        return UnfilterAfterFirstPixel<4>(type, filtered, previous, bytes, row);
    case 6:
        return UnfilterAfterFirstPixel<6>(type, filtered, previous, bytes, row);
    default:
        return UnfilterAfterFirstPixel<8>(type, filtered, previous, bytes, row);
    }
}
