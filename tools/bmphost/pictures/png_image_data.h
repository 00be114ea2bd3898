// The image data of a PNG file: the filtered scanlines (each its filter type and its bytes, an
// interlaced image's passes one after another) as one zlib stream, split over IDAT chunks,
// followed by the chunks up to the end chunk. libspng reads and writes the chunks before it.
//
// Image data that inflates to at most `wholeBytes` (kWholeImageDataBytes unless a caller asks
// for other) is held whole: read, it is inflated at once by libdeflate; written, deflated at
// once by libdeflate, and for filtered rows also with Huffman codes alone, the smaller kept
// (photos of fine noise hold few repeats, which cost more as short matches than as literals).
// Larger image data goes through zlib a scanline at a time, so that memory stays a few rows.
// Both ways take the same streams and refuse the same ones.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "system/input_file.h"

// The largest image data held whole, inflated: 64 MB, a 21-megapixel photo of 8-bit samples.
constexpr size_t kWholeImageDataBytes = size_t(64) << 20;

// Throws the Failure of a PNG file that cannot be read because of `why`, or the reason the
// input could not be read, when that is what happened.
[[noreturn]] void RefusePngFile(const InputFile &input, const std::string &path, const std::string &why);
// Throws the Failure of a PNG file `path` that could not be written because of `why`.
[[noreturn]] void FailPngWriting(const std::string &path, const std::string &why);

// The scanlines of a PNG file being read.
class PngDataReader {
public:
    // From the first IDAT chunk, where `input` is positioned (at its length), image data that
    // inflates to exactly `inflatedBytes`. Throws Failure naming `path`.
    PngDataReader(InputFile &input, const std::string &path, uint64_t inflatedBytes,
                  size_t wholeBytes = kWholeImageDataBytes);
    ~PngDataReader();
    PngDataReader(const PngDataReader &) = delete;
    PngDataReader &operator=(const PngDataReader &) = delete;

    // The next `bytes` bytes of the scanlines, valid until the next call. Throws Failure.
    const uint8_t *Next(size_t bytes);
    // After the last scanline: the stream must end there, with nothing after it, and the
    // chunks that follow are checked up to the end chunk. Throws Failure.
    void Finish();

private:
    struct Chunk {
        uint32_t length = 0;
        char type[4] = {};
        bool Is(const char *name) const;
    };

    [[noreturn]] void Refuse(int spngError) const;
    [[noreturn]] void Refuse(const char *why) const;
    void ReadExactly(void *bytes, size_t count);
    Chunk ReadChunkHeader();
    void CheckChunkEnd();
    size_t ReadCompressed(uint8_t *bytes, size_t count);
    void InflateWhole(size_t compressedLimit);
    void StartStreaming();
    bool RefillStream();
    void CheckStreamEnd();
    void CheckChunksAfterImageData();

    InputFile &input_;
    std::string path_;
    uint64_t inflatedBytes_;
    uint64_t handedOut_ = 0;
    Chunk chunk_;                 // the chunk being read
    uint32_t chunkLeft_ = 0;      // its data bytes not read yet
    uint32_t crc_ = 0;            // of its type and data so far
    bool imageDataEnded_ = false; // chunk_ is the first chunk after the image data
    std::vector<uint8_t> compressed_;
    std::vector<uint8_t> inflated_;
    bool streaming_ = false;
    bool streamEnded_ = false;
    z_stream stream_ = {};
};

// How the scanlines of a PNG file are deflated.
struct PngDeflation {
    int level = -1;         // 0 (stored) to 9; -1 for the default: 7 held whole, else `streamingLevel`
    int streamingLevel = 6; // zlib's level by default for image data deflated a scanline at a time
    bool filtered = true;   // the scanlines are filtered (8-bit samples), not palette indices
};

// The scanlines of a PNG file being written, after libspng wrote the chunks before them.
class PngDataWriter {
public:
    // Image data of exactly `inflatedBytes` to `file`. Throws Failure naming `path`.
    PngDataWriter(FILE *file, const std::string &path, uint64_t inflatedBytes, const PngDeflation &deflation,
                  size_t wholeBytes = kWholeImageDataBytes);
    ~PngDataWriter();
    PngDataWriter(const PngDataWriter &) = delete;
    PngDataWriter &operator=(const PngDataWriter &) = delete;

    // Room for the next `bytes` bytes of the scanlines, which the caller fills before the next
    // call. Throws Failure.
    uint8_t *Next(size_t bytes);
    // After the last scanline: the image data's chunks and the end chunk. Throws Failure.
    void Finish();

private:
    [[noreturn]] void Fail(const char *why) const;
    void WriteBytes(const void *bytes, size_t count);
    void WriteChunk(const char *type, const uint8_t *data, size_t length);
    void WriteImageDataChunks(const uint8_t *data, size_t length);
    void DeflatePending(int flush);
    void FinishWhole();

    FILE *file_;
    std::string path_;
    uint64_t inflatedBytes_;
    uint64_t handedOut_ = 0;
    PngDeflation deflation_;
    std::vector<uint8_t> scanlines_; // held whole, or the one scanline being filled
    size_t pending_ = 0;             // bytes of the scanline to deflate at the next call
    bool streaming_ = false;
    z_stream stream_ = {};
    std::vector<uint8_t> deflated_;
};
