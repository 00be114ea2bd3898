/*
 * Stands between the plug-in and a MemoryFile for one whole-image run, noting each stream call,
 * then repeats the calls against a stream alone. The Record functions append to calls_ while they
 * forward; Place then turns the noted addresses into offsets, so that Replay can aim them at a new
 * allocation. A recording must come before Replay and discards the calls of the previous one.
 * After RecordWrite the caller's row vector must stay alive and unresized, because rows_ points
 * into it.
 */
#include "stream_floor.h"

#include <algorithm>
#include <cstdlib>

int32_t BMP_CDECL StreamFloor::RecordReadCall(HostStream *host, void *buffer, int32_t count)
{
    // The cast back is valid because host is the first member of Recorder.
    StreamFloor &floor = *reinterpret_cast<Recorder *>(host)->floor;
    floor.calls_.push_back({StreamOp::Read, count, 0, static_cast<const uint8_t *>(buffer), -1});
    return floor.recorded_->host.Read(floor.recorded_->Stream(), buffer, count);
}

int32_t BMP_CDECL StreamFloor::RecordWriteCall(HostStream *host, const void *buffer, int32_t count)
{
    StreamFloor &floor = *reinterpret_cast<Recorder *>(host)->floor;
    floor.calls_.push_back({StreamOp::Write, count, 0, static_cast<const uint8_t *>(buffer), -1});
    return floor.recorded_->host.Write(floor.recorded_->Stream(), buffer, count);
}

int32_t BMP_CDECL StreamFloor::RecordSeekCall(HostStream *host, int32_t offset, int32_t origin)
{
    StreamFloor &floor = *reinterpret_cast<Recorder *>(host)->floor;
    floor.calls_.push_back({StreamOp::Seek, offset, origin, nullptr, -1});
    return floor.recorded_->host.Seek(floor.recorded_->Stream(), offset, origin);
}

void StreamFloor::Start(MemoryFile &stream)
{
    recorded_ = &stream;
    recorder_ = {{RecordReadCall, RecordWriteCall, RecordSeekCall}, this};
    calls_.clear();
}

void StreamFloor::Place(const uint8_t *image, size_t bytes)
{
    imageBytes_ = bytes;
    size_t own = 0;
    const auto begin = reinterpret_cast<uintptr_t>(image);
    for (Call &call : calls_) {
        const auto at = reinterpret_cast<uintptr_t>(call.buffer);
        // The end is exclusive: for an image at 1000 of 300 bytes, a buffer at 1100 gets offset
        // 100, while one at 1300 keeps -1.
        if (call.op != StreamOp::Seek && image != nullptr && at >= begin && at < begin + bytes)
            call.at = static_cast<ptrdiff_t>(at - begin);
        else if (call.op != StreamOp::Seek)
            own = std::max(own, static_cast<size_t>(std::max(call.count, 0)));
    }
    // Replayed calls outside the image all start at the first byte of own_, so the largest count
    // is enough: 14, 40 and 1024 need 1024 bytes.
    own_.assign(own, 0);
}

bool StreamFloor::RecordRead(MemoryFile &file)
{
    Start(file);
    reading_ = true;
    file.Rewind();
    ReadShape shape;
    ImageBlock block;
    const bool whole = ReadWholeImage(&recorder_.host, &shape, &block);
    Place(block.at, block.bytes);
    return whole;
}

bool StreamFloor::RecordWrite(MemoryFile &stream, const Image &image, std::vector<uint8_t> &fileOrderRows,
                              const WriteOptions *options)
{
    Start(stream);
    reading_ = false;
    stream.Empty();
    const bool whole = WriteWholeImage(image, fileOrderRows, options, &recorder_.host, nullptr);
    rows_ = fileOrderRows.data();
    Place(rows_, fileOrderRows.size());
    return whole;
}

void StreamFloor::Replay(MemoryFile &stream)
{
    uint8_t *image = nullptr;
    stream.Rewind();
    if (reading_)
        image = static_cast<uint8_t *>(std::malloc(imageBytes_));
    HostStream *host = stream.Stream();
    for (const Call &call : calls_) {
        switch (call.op) {
        case StreamOp::Read:
            host->Read(host, call.at >= 0 ? image + call.at : own_.data(), call.count);
            break;
        case StreamOp::Write:
            host->Write(host, call.at >= 0 ? rows_ + call.at : own_.data(), call.count);
            break;
        case StreamOp::Seek:
            // A Seek keeps its offset in count.
            host->Seek(host, call.count, call.origin);
            break;
        }
    }
    // After a write's replay image is still null, which free ignores.
    std::free(image);
}
