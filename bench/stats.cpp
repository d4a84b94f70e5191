/*
 * Reduces benchmark timings to a median and a p99 and fits straight lines by least squares; input
 * too small or degenerate yields the zero defaults of the result.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace {

// sorted must be ascending and not empty. With 150 samples, 0.99 gives ceil(148.5) = 149, so index
// 148 is returned.
double nearestRank(const std::vector<double>& sorted, double fraction)
{
    const auto rank =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

Distribution describe(std::vector<double> samples)
{
    Distribution d;
    if (samples.empty())
        return d;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    d.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
    d.p99 = nearestRank(samples, 0.99);
    return d;
}

LineFit fitLine(const std::vector<double>& x, const std::vector<double>& y)
{
    LineFit fit;
    const auto n = static_cast<double>(x.size());
    if (x.size() < 2 || x.size() != y.size())
        return fit;
    const double meanX = std::accumulate(x.begin(), x.end(), 0.0) / n;
    const double meanY = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - meanX) * (x[i] - meanX);
        sxy += (x[i] - meanX) * (y[i] - meanY);
        syy += (y[i] - meanY) * (y[i] - meanY);
    }
    // Equal x values leave no slope to find: the division below would be 0/0.
    if (sxx == 0.0)
        return fit;
    fit.slope = sxy / sxx;
    fit.intercept = meanY - fit.slope * meanX;
    // A flat y has no variance to explain, so 1 replaces 0/0.
    fit.rSquared = syy == 0.0 ? 1.0 : (sxy * sxy) / (sxx * syy);
    return fit;
}
