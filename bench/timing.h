// Repeated timing: one warm-up run, then timed runs, at least kMinRuns of them and for at least
// kMinSeconds, so that a burst of load elsewhere on the machine moves the median less. Reported
// as megapixels per second.
#pragma once

#include <algorithm>
#include <vector>

constexpr int kMinRuns = 9;
constexpr double kMinSeconds = 1.0;

struct Figures {
    double median = 0; // megapixels per second
    double min = 0;
    double max = 0;
};

// run() performs one complete decode or encode and returns the seconds it took.
template <typename Run>
Figures Measure(double megapixels, Run run)
{
    run();
    std::vector<double> rates;
    double spent = 0;
    while (static_cast<int>(rates.size()) < kMinRuns || spent < kMinSeconds) {
        const double seconds = run();
        spent += seconds;
        rates.push_back(megapixels / seconds);
    }
    std::sort(rates.begin(), rates.end());
    return {rates[rates.size() / 2], rates.front(), rates.back()};
}
