// The floor of a whole small file: the stream calls the plug-in made for it (the same Reads,
// Writes and Seeks, with the same counts and origins, through the same host stream) replayed with
// no plug-in behind them, reading into a fresh image as the plug-in's run does, or writing from
// the rows of the image in memory. What a file costs beyond it is the plug-in's own work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory_stream.h"
#include "plugin_host.h"

class StreamFloor {
public:
    // The calls of one ReadWholeImage of `file`; false when the plug-in did not read it whole.
    bool RecordRead(MemoryFile &file);

    // The calls of one WriteWholeImage of `image` from its rows in file order into `stream`.
    bool RecordWrite(MemoryFile &stream, const Image &image, std::vector<uint8_t> &fileOrderRows,
                     const WriteOptions *options);

    // One replay, over the file read or the stream written. A read's replay allocates and frees
    // a fresh image of the size the run read into, as the host's run does; the bytes the plug-in
    // read into or wrote from its own memory come from one buffer kept from replay to replay.
    void Replay(MemoryFile &stream);

private:
    struct Call {
        StreamOp op;
        int32_t count;         // Read, Write: bytes; Seek: offset
        int32_t origin;        // Seek only
        const uint8_t *buffer; // Read, Write: where the plug-in passed
        ptrdiff_t at;          // its offset in the host's image, or -1 for the plug-in's memory
    };

    // The stream the plug-in is handed while recording: each call noted, then passed on.
    struct Recorder {
        HostStream host;
        StreamFloor *floor;
    };

    static int32_t BMP_CDECL RecordReadCall(HostStream *host, void *buffer, int32_t count);
    static int32_t BMP_CDECL RecordWriteCall(HostStream *host, const void *buffer, int32_t count);
    static int32_t BMP_CDECL RecordSeekCall(HostStream *host, int32_t offset, int32_t origin);

    void Start(MemoryFile &stream);
    // Places every call's buffer in the host's image [image, image + bytes) or outside it.
    void Place(const uint8_t *image, size_t bytes);

    MemoryFile *recorded_ = nullptr;
    Recorder recorder_{};
    bool reading_ = false;
    const uint8_t *rows_ = nullptr; // a write's rows
    size_t imageBytes_ = 0;
    std::vector<Call> calls_;
    std::vector<uint8_t> own_; // stands for the plug-in's memory
};
