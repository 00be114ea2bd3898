// Independent instances: many threads, each driving its own reading and writing instances over
// different files and layouts at the same time, get byte for byte what one thread gets doing
// the same work alone. Run against the shared library and the stand-in platform, as a host
// loads them.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "sample_images.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 20;

struct Work {
    std::vector<ReadJob> reads = SampleReadJobs();
    std::vector<WriteJob> writes = SampleWriteJobs();

    size_t Size() const { return reads.size() + writes.size(); }

    std::vector<uint8_t> Run(size_t job) const
    {
        return job < reads.size() ? RunReadJob(reads[job]) : RunWriteJob(writes[job - reads.size()]);
    }

    std::string Name(size_t job) const
    {
        return job < reads.size() ? "read " + reads[job].name : "write " + writes[job - reads.size()].name;
    }
};

TEST(IndependentInstances, EveryJobDoesRealWork)
{
    const Work work;
    for (size_t job = 0; job < work.Size(); ++job) {
        const std::vector<uint8_t> result = work.Run(job);
        ASSERT_FALSE(result.empty()) << work.Name(job);
        // Reads begin with ReadHeader's result, writes with the file's signature.
        if (job < work.reads.size())
            EXPECT_EQ(result[0], 1) << work.Name(job);
        else
            EXPECT_EQ(result[0], 'B') << work.Name(job);
    }
}

TEST(IndependentInstances, ManyThreadsGiveTheResultsOfOne)
{
    const Work work;
    std::vector<std::vector<uint8_t>> alone;
    for (size_t job = 0; job < work.Size(); ++job)
        alone.push_back(work.Run(job));

    std::vector<std::vector<std::string>> differences(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread walks the jobs in its own order, so different layouts overlap.
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < work.Size(); ++k) {
                    const size_t job = (k * 7 + static_cast<size_t>(t) * 5 + static_cast<size_t>(round)) % work.Size();
                    if (work.Run(job) != alone[job])
                        differences[t].push_back(work.Name(job));
                }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string &name : differences[t])
            ADD_FAILURE() << "thread " << t << ": " << name << " differs from the single-threaded result";
}

} // namespace
