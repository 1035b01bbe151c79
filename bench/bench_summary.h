#pragma once

// One machine-readable result line per measure, collected by run_benchmarks into the final
// table:  SUMMARY|measure|value|unit|baseline|goal
// baseline is the same kind of figure measured in the same run (load on the machine moves
// both), or empty; goal is like ">=20000" or "<20", or empty.
#include <cstdio>
#include <optional>
#include <string>

namespace wexa::bench
{

inline void summary(const std::string &measure, double value, const std::string &unit,
                    std::optional<double> baseline = std::nullopt, const std::string &goal = {})
{
    char base[64] = "";
    if (baseline)
        std::snprintf(base, sizeof base, "%.6g", *baseline);
    std::printf("SUMMARY|%s|%.6g|%s|%s|%s\n", measure.c_str(), value, unit.c_str(), base,
                goal.c_str());
    std::fflush(stdout);
}

} // namespace wexa::bench
