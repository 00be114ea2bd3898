// Repeated timing: one warm-up run, then kRuns timed runs, reported as megapixels per second.
#pragma once

#include <algorithm>
#include <vector>

constexpr int kRuns = 9;

struct Figures {
    double median = 0; // megapixels per second
    double min = 0;
    double max = 0;
};

// run() performs one complete decode or encode and returns the seconds it took.
template <typename Run>
Figures Measure(double megapixels, Run run, int runs = kRuns)
{
    run();
    std::vector<double> rates;
    for (int i = 0; i < runs; ++i)
        rates.push_back(megapixels / run());
    std::sort(rates.begin(), rates.end());
    return {rates[rates.size() / 2], rates.front(), rates.back()};
}
