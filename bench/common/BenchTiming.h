// Timing of the benchmarks: the best wall-clock time of several runs of one piece of work.
#pragma once

#include <algorithm>
#include <chrono>

template <class F>
double BestSeconds(F&& f, int runs) {
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}
