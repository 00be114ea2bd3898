// A corpus's answers, to compare two builds input by input. With BMPPLUG_TRANSCRIPTS naming a
// file, every input run appends one line to it: the input's hash, then the size and hash of its
// transcript (all the host received from the module in that run). Replaying a corpus
// (`-runs=0`) before and after a change and handing both files to compare_transcripts.py names
// the inputs whose answers changed. Without the variable nothing is recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void RecordTranscript(const uint8_t *input, size_t inputSize, const uint8_t *transcript, size_t transcriptSize);

inline void RecordTranscript(const uint8_t *input, size_t inputSize, const std::vector<uint8_t> &transcript)
{
    RecordTranscript(input, inputSize, transcript.data(), transcript.size());
}
