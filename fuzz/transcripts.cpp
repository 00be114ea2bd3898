#include "transcripts.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "fnv1a.h"

namespace {

// Opened once, on the first input, and kept for the process: a replay appends every line.
FILE *TranscriptFile()
{
    static FILE *const file = [] {
        const char *path = std::getenv("BMPPLUG_TRANSCRIPTS");
        return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

} // namespace

void RecordTranscript(const uint8_t *input, size_t inputSize, const uint8_t *transcript, size_t transcriptSize)
{
    FILE *file = TranscriptFile();
    if (file == nullptr)
        return;
    std::fprintf(file, "%016" PRIx64 " %zu %016" PRIx64 "\n", Fnv1a64(input, inputSize), transcriptSize,
                 Fnv1a64(transcript, transcriptSize));
    std::fflush(file);
}
