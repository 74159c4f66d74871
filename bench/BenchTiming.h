#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Runs `work` `runs` times (after one warm-up) and returns the median wall time in microseconds.
template <typename Work> double medianMicroseconds(int runs, Work&& work) {
    work();
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline void printFigure(const char* what, double microseconds) {
    std::printf("%-58s %10.1f us\n", what, microseconds);
}
