#pragma once

#include <vector>

// A sample of durations in seconds, summarised.
struct Distribution {
    double median = 0.0;
    double p99 = 0.0; // nearest rank: 99 of 100 samples take no longer
};

Distribution describe(std::vector<double> samples);

// Least squares y = slope * x + intercept, with the share of the variance in
// y that the line explains (1 for points on a line).
struct LineFit {
    double slope = 0.0;
    double intercept = 0.0;
    double rSquared = 0.0;
};

LineFit fitLine(const std::vector<double>& x, const std::vector<double>& y);
