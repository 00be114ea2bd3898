/*
 * Moves PNG image data between the file's IDAT chunks and unfiltered-size buffers of scanlines,
 * checking or writing each chunk's checksum on the way. Both classes work in one of two ways,
 * chosen by the inflated size: small images are held whole and go through libdeflate in one call,
 * larger ones stream through zlib a piece at a time. Callers ask Next for exactly the announced
 * number of bytes in all, in as many calls as they like, then call Finish, which deals with the
 * stream's end and the chunks after it.
 */
#include "pictures/png_image_data.h"

#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <cstring>

#include "system/failure.h"
#include "system/system.h"

namespace {

// The image data read from the file, and deflated, a piece at a time: also the size of the
// IDAT chunks written.
const size_t kPieceBytes = size_t(1) << 16;
// The length a chunk may have at most.
const uint32_t kLongestChunk = 0x7FFFFFFF;
// bmphost's default level for image data deflated whole by libdeflate: on the photos, palette
// and grey pictures of bench/batch_speed.py, its files are smaller than ImageMagick's and take
// less time than zlib's level 3.
const int kWholeDefaultLevel = 7;
// zlib's memory level for Huffman codes alone: 32,768 symbols a block, which suit noisy photos
// better than half as many.
const int kHuffmanMemoryLevel = 9;

const char *const kStreamTooLong = "IDAT stream too long";

// Each byte is widened before it is shifted, since a byte of 128 or more shifted by 24 would not
// fit a signed int. The bytes 0, 0, 1, 2 give 258.
uint32_t BigEndian32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The shifts run 24, 16, 8, 0, so the highest byte comes first.
void PutBigEndian32(uint8_t *bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The checksum of chunks, carried on over `count` more bytes (libdeflate restarts it for none).
uint32_t Crc(uint32_t crc, const void *bytes, size_t count)
{
    return count == 0 ? crc : libdeflate_crc32(crc, bytes, count);
}

} // namespace

void RefusePngFile(const InputFile &input, const std::string &path, const std::string &why)
{
    input.CheckReads();
    throw Failure(path, "cannot read the PNG file: " + why);
}

void FailPngWriting(const std::string &path, const std::string &why)
{
    throw Failure(path, "the PNG writer failed: " + why);
}

// ---------------------------------------------------------------- reading

bool PngDataReader::Chunk::Is(const char *name) const
{
    // Compares exactly four bytes, because the type is stored without a terminating zero.
    return std::memcmp(type, name, 4) == 0;
}

// The input must stand at a chunk header, normally that of the first IDAT. With any other chunk
// there the image data counts as ended at once, and the empty stream is refused when it is
// inflated.
PngDataReader::PngDataReader(InputFile &input, const std::string &path, uint64_t inflatedBytes, size_t wholeBytes)
    : input_(input), path_(path), inflatedBytes_(inflatedBytes)
{
    chunk_ = ReadChunkHeader();
    imageDataEnded_ = !chunk_.Is("IDAT");
    if (inflatedBytes > wholeBytes) {
        StartStreaming();
        return;
    }
    // Streams that take much more room than their data are deflated badly, or padded: they are
    // read a piece at a time too, as far as they are held.
    InflateWhole(static_cast<size_t>(inflatedBytes + inflatedBytes / 8 + kPieceBytes));
}

PngDataReader::~PngDataReader()
{
    // zlib's state exists only once StartStreaming has succeeded, which is what streaming_
    // records.
    if (streaming_)
        inflateEnd(&stream_);
}

void PngDataReader::Refuse(int spngError) const
{
    Refuse(spng_strerror(spngError));
}

void PngDataReader::Refuse(const char *why) const
{
    RefusePngFile(input_, path_, why);
}

void PngDataReader::ReadExactly(void *bytes, size_t count)
{
    if (input_.Read(bytes, count) != count)
        Refuse(SPNG_IO_EOF);
}

// Starts a chunk: sets the count of data bytes left and begins the checksum with the type, as
// PNG's checksum covers the type and data but not the length.
PngDataReader::Chunk PngDataReader::ReadChunkHeader()
{
    uint8_t header[8];
    ReadExactly(header, sizeof header);
    Chunk chunk;
    chunk.length = BigEndian32(header);
    if (chunk.length > kLongestChunk)
        Refuse(SPNG_ECHUNK_STDLEN);
    std::memcpy(chunk.type, header + 4, 4);
    chunkLeft_ = chunk.length;
    crc_ = Crc(0, chunk.type, 4);
    return chunk;
}

// May be called only when chunkLeft_ is 0, as the stored checksum is read from where the input
// stands.
void PngDataReader::CheckChunkEnd()
{
    uint8_t stored[4];
    ReadExactly(stored, sizeof stored);
    if (BigEndian32(stored) != crc_)
        Refuse(SPNG_ECHUNK_CRC);
}

// Joins the data of consecutive IDAT chunks, stepping over their borders and over empty chunks.
// Fewer than `count` bytes come back only when the image data has ended; chunk_ then holds the
// header of the chunk after it, which CheckChunksAfterImageData starts from. A chunk that ends
// just as `count` is reached has its checksum checked by the next call.
size_t PngDataReader::ReadCompressed(uint8_t *bytes, size_t count)
{
    size_t done = 0;
    while (done < count && !imageDataEnded_) {
        if (chunkLeft_ == 0) {
            CheckChunkEnd();
            chunk_ = ReadChunkHeader();
            imageDataEnded_ = !chunk_.Is("IDAT");
            continue;
        }
        const size_t piece = std::min<size_t>(count - done, chunkLeft_);
        ReadExactly(bytes + done, piece);
        crc_ = Crc(crc_, bytes + done, piece);
        chunkLeft_ -= static_cast<uint32_t>(piece);
        done += piece;
    }
    return done;
}

// Gathers the whole compressed stream, then inflates it in one call. Past the limit it hands what
// it holds to StartStreaming instead: 800,000 inflated bytes allow 800,000 + 100,000 + 65,536 =
// 965,536 compressed ones.
void PngDataReader::InflateWhole(size_t compressedLimit)
{
    size_t held = 0;
    while (!imageDataEnded_) {
        if (held > compressedLimit) {
            compressed_.resize(held);
            StartStreaming();
            return;
        }
        // The buffer starts at 65,536 bytes and doubles, up to one byte over the limit; filling
        // that extra byte is how the test above learns the stream is too long. The loop goes on
        // until a chunk other than IDAT is seen, even when the data just fills the buffer.
        compressed_.resize(std::min(held + std::max(held, kPieceBytes), compressedLimit + 1));
        held += ReadCompressed(compressed_.data() + held, compressed_.size() - held);
    }
    // The output has exactly the expected size, so a longer stream runs out of space and a shorter
    // one is reported as short. `used` shows whether bytes follow the stream's end.
    inflated_.resize(static_cast<size_t>(inflatedBytes_));
    libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr)
        throw Failure(path_, kOutOfMemoryText);
    size_t used = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor, compressed_.data(), held,
                                                                   inflated_.data(), inflated_.size(), &used, nullptr);
    libdeflate_free_decompressor(decompressor);
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(compressed_);
    if (result == LIBDEFLATE_SHORT_OUTPUT)
        Refuse(SPNG_EIDAT_TOO_SHORT);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE || (result == LIBDEFLATE_SUCCESS && used != held))
        Refuse(kStreamTooLong);
    if (result != LIBDEFLATE_SUCCESS)
        Refuse(SPNG_EIDAT_STREAM);
}

// Inflating by zlib, from what compressed_ holds on.
void PngDataReader::StartStreaming()
{
    // 15 is zlib's largest window, 32 KB, so streams made with any smaller window can be read too.
    const int error = inflateInit2(&stream_, 15);
    if (error == Z_MEM_ERROR)
        throw Failure(path_, kOutOfMemoryText);
    if (error != Z_OK)
        Refuse(SPNG_EZLIB_INIT);
    streaming_ = true;
    // compressed_ is empty when streaming was chosen from the start, so the first Next refills it;
    // after InflateWhole gave up, it holds the start of the stream.
    stream_.next_in = compressed_.data();
    stream_.avail_in = static_cast<uInt>(compressed_.size());
}

// The next piece of the stream; false at the end of the image data.
bool PngDataReader::RefillStream()
{
    // The buffer InflateWhole left may be far larger than a piece, so it is replaced. This is
    // allowed only when zlib has used all its input, which both callers check first.
    if (compressed_.size() != kPieceBytes)
        std::vector<uint8_t>(kPieceBytes).swap(compressed_);
    stream_.next_in = compressed_.data();
    stream_.avail_in = static_cast<uInt>(ReadCompressed(compressed_.data(), compressed_.size()));
    return stream_.avail_in != 0;
}

// Hands out the next `bytes` inflated bytes. Held whole, they are a pointer into inflated_;
// streaming, they are inflated into its start, so the bytes of the call before are overwritten.
const uint8_t *PngDataReader::Next(size_t bytes)
{
    // Written as a subtraction because handedOut_ never passes inflatedBytes_, while a sum could
    // overflow.
    if (bytes > inflatedBytes_ - handedOut_)
        Refuse(SPNG_EINTERNAL);
    handedOut_ += bytes;
    if (!streaming_)
        return inflated_.data() + static_cast<size_t>(handedOut_ - bytes);
    if (inflated_.size() < bytes)
        inflated_.resize(bytes);
    stream_.next_out = inflated_.data();
    stream_.avail_out = static_cast<uInt>(bytes);
    while (stream_.avail_out != 0) {
        // After the stream's end no more input is fetched: inflate reports Z_STREAM_END again, and
        // the bytes still wanted make the data too short.
        if (stream_.avail_in == 0 && !streamEnded_ && !RefillStream())
            Refuse(SPNG_EIDAT_STREAM); // the image data ends inside the stream
        const int result = inflate(&stream_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            streamEnded_ = true;
            if (stream_.avail_out != 0)
                Refuse(SPNG_EIDAT_TOO_SHORT);
        } else if (result == Z_MEM_ERROR) {
            throw Failure(path_, kOutOfMemoryText);
        } else if (result != Z_OK) {
            Refuse(SPNG_EIDAT_STREAM);
        }
    }
    return inflated_.data();
}

// Having given its last byte, zlib may still have the end of the last block and the stream's
// checksum to read. The stream is run on with room for one byte, and any byte that comes out
// proves it too long.
void PngDataReader::CheckStreamEnd()
{
    uint8_t extra;
    while (!streamEnded_) {
        stream_.next_out = &extra;
        stream_.avail_out = 1;
        if (stream_.avail_in == 0 && !RefillStream())
            Refuse(SPNG_EIDAT_STREAM);
        const int result = inflate(&stream_, Z_NO_FLUSH);
        // Tested before the result, since a byte can come out along with any successful result.
        if (stream_.avail_out == 0)
            Refuse(kStreamTooLong);
        if (result == Z_MEM_ERROR)
            throw Failure(path_, kOutOfMemoryText);
        if (result != Z_OK && result != Z_STREAM_END)
            Refuse(SPNG_EIDAT_STREAM);
        streamEnded_ = result == Z_STREAM_END;
    }
    // Besides finding bytes after the stream, the refill reads past the last IDAT chunk, checking
    // its checksum and leaving the next chunk's header in chunk_.
    if (stream_.avail_in != 0 || RefillStream())
        Refuse(kStreamTooLong);
}

void PngDataReader::Finish()
{
    if (handedOut_ != inflatedBytes_)
        Refuse(SPNG_EINTERNAL);
    if (streaming_)
        CheckStreamEnd();
    CheckChunksAfterImageData();
}

// Ancillary chunks are skipped, their checksums checked; the end chunk ends the file.
void PngDataReader::CheckChunksAfterImageData()
{
    uint8_t skipped[kPieceBytes / 16];
    // The first round uses the header already read when the image data ended; only later rounds
    // read a new one.
    for (;; chunk_ = ReadChunkHeader()) {
        // IEND must be tested before the critical chunks, as it is one itself.
        if (chunk_.Is("IEND")) {
            if (chunk_.length != 0)
                Refuse(SPNG_ECHUNK_SIZE);
            CheckChunkEnd();
            return;
        }
        // Bit 0x20 is what makes an ASCII letter lower case, and PNG marks ancillary chunks that
        // way: the "t" of tEXt (0x74) has it, the "I" of IDAT (0x49) has not. An IDAT here comes
        // after another chunk, so its place is wrong.
        if ((chunk_.type[0] & 0x20) == 0) // a critical chunk
            Refuse(chunk_.Is("IDAT") || chunk_.Is("IHDR") || chunk_.Is("PLTE") ? SPNG_ECHUNK_POS
                                                                               : SPNG_ECHUNK_UNKNOWN_CRITICAL);
        while (chunkLeft_ != 0) {
            const size_t piece = std::min<size_t>(sizeof skipped, chunkLeft_);
            ReadExactly(skipped, piece);
            crc_ = Crc(crc_, skipped, piece);
            chunkLeft_ -= static_cast<uint32_t>(piece);
        }
        CheckChunkEnd();
    }
}

// ---------------------------------------------------------------- writing

PngDataWriter::PngDataWriter(FILE *file, const std::string &path, uint64_t inflatedBytes, const PngDeflation &deflation,
                             size_t wholeBytes)
    : file_(file), path_(path), inflatedBytes_(inflatedBytes), deflation_(deflation)
{
    if (inflatedBytes <= wholeBytes) {
        // Sized once for the whole image, so pointers from Next are not moved by later calls.
        scanlines_.resize(static_cast<size_t>(inflatedBytes));
        return;
    }
    // A negative level means none was chosen, and the streaming default is taken.
    const int level = deflation.level >= 0 ? deflation.level : deflation.streamingLevel;
    const int error =
        deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, deflation.filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
    if (error == Z_MEM_ERROR)
        throw Failure(path_, kOutOfMemoryText);
    if (error != Z_OK)
        Fail(spng_strerror(SPNG_EZLIB_INIT));
    streaming_ = true;
    deflated_.resize(kPieceBytes);
    stream_.next_out = deflated_.data();
    stream_.avail_out = static_cast<uInt>(deflated_.size());
}

PngDataWriter::~PngDataWriter()
{
    if (streaming_)
        deflateEnd(&stream_);
}

void PngDataWriter::Fail(const char *why) const
{
    FailPngWriting(path_, why);
}

void PngDataWriter::WriteBytes(const void *bytes, size_t count)
{
    if (count != 0 && std::fwrite(bytes, 1, count, file_) != count)
        throw Failure(path_, SystemErrorText());
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk may pass null data, since both Crc and WriteBytes leave a count of 0 alone.
void PngDataWriter::WriteChunk(const char *type, const uint8_t *data, size_t length)
{
    uint8_t header[8];
    PutBigEndian32(header, static_cast<uint32_t>(length));
    std::memcpy(header + 4, type, 4);
    uint8_t crc[4];
    PutBigEndian32(crc, Crc(Crc(0, type, 4), data, length));
    WriteBytes(header, sizeof header);
    WriteBytes(data, length);
    WriteBytes(crc, sizeof crc);
}

// 150,000 bytes become chunks of 65,536, 65,536 and 18,928; a length of 0 writes no chunk.
void PngDataWriter::WriteImageDataChunks(const uint8_t *data, size_t length)
{
    for (size_t at = 0; at < length; at += kPieceBytes)
        WriteChunk("IDAT", data + at, std::min(kPieceBytes, length - at));
}

// Returns room for the next `bytes` bytes, which the caller must fill before calling Next or
// Finish again: streaming, the bytes are deflated only by that following call.
uint8_t *PngDataWriter::Next(size_t bytes)
{
    if (bytes > inflatedBytes_ - handedOut_)
        Fail(spng_strerror(SPNG_EINTERNAL));
    handedOut_ += bytes;
    if (!streaming_)
        return scanlines_.data() + static_cast<size_t>(handedOut_ - bytes);
    // The bytes filled last must go into zlib before the buffer is resized or handed out again.
    DeflatePending(Z_NO_FLUSH);
    if (scanlines_.size() < bytes)
        scanlines_.resize(bytes);
    pending_ = bytes;
    return scanlines_.data();
}

// The scanline filled last into zlib, each piece of its output written as a chunk.
void PngDataWriter::DeflatePending(int flush)
{
    stream_.next_in = scanlines_.data();
    stream_.avail_in = static_cast<uInt>(pending_);
    pending_ = 0;
    for (;;) {
        const int result = deflate(&stream_, flush);
        // Z_BUF_ERROR only means that no progress was possible, as on the first call, when nothing
        // is pending yet.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            Fail(spng_strerror(SPNG_EZLIB));
        // Without Z_FINISH the work is done once the input is used up, and output short of a full
        // piece waits for later rows. With it, the loop runs until zlib has written the stream's
        // end, and the last piece goes out at any size.
        const bool done = flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_in == 0;
        if (stream_.avail_out == 0 || (done && flush == Z_FINISH)) {
            WriteImageDataChunks(deflated_.data(), deflated_.size() - stream_.avail_out);
            stream_.next_out = deflated_.data();
            stream_.avail_out = static_cast<uInt>(deflated_.size());
        }
        if (done)
            return;
    }
}

void PngDataWriter::FinishWhole()
{
    const int level = deflation_.level >= 0 ? deflation_.level : kWholeDefaultLevel;
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr)
        throw Failure(path_, kOutOfMemoryText);
    // The bound is the most the compressor can need, so the call below cannot run out of room.
    deflated_.resize(libdeflate_zlib_compress_bound(compressor, scanlines_.size()));
    size_t size =
        libdeflate_zlib_compress(compressor, scanlines_.data(), scanlines_.size(), deflated_.data(), deflated_.size());
    libdeflate_free_compressor(compressor);
    // Level 0 asks for no compression, so a Huffman trial would go against it; unfiltered data
    // skips the trial too.
    if (level == 0 || !deflation_.filtered) {
        WriteImageDataChunks(deflated_.data(), size);
        return;
    }
    // Huffman codes alone, kept when they come out smaller: zlib stops where they no longer do.
    std::vector<uint8_t> huffman(size - 1);
    z_stream stream = {};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15, kHuffmanMemoryLevel, Z_HUFFMAN_ONLY) != Z_OK)
        throw Failure(path_, kOutOfMemoryText);
    stream.next_in = scanlines_.data();
    stream.avail_in = static_cast<uInt>(scanlines_.size());
    stream.next_out = huffman.data();
    stream.avail_out = static_cast<uInt>(huffman.size());
    // The output has room for one byte less than libdeflate's result, so reaching the stream's end
    // proves it smaller: against 1,000 bytes it must fit in 999.
    const bool smaller = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    const size_t huffmanSize = stream.total_out;
    deflateEnd(&stream);
    if (smaller)
        WriteImageDataChunks(huffman.data(), huffmanSize);
    else
        WriteImageDataChunks(deflated_.data(), size);
}

// Must be called after the last row is filled: held whole, no image data is written before this,
// and streaming, the last row is still pending. IEND closes the file, so it follows all image
// data.
void PngDataWriter::Finish()
{
    if (handedOut_ != inflatedBytes_)
        Fail(spng_strerror(SPNG_EINTERNAL));
    if (streaming_)
        DeflatePending(Z_FINISH);
    else
        FinishWhole();
    WriteChunk("IEND", nullptr, 0);
}
