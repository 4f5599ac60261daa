// The line every bench prints for a judged figure: its floor, the figure,
// their ratio and the verdict against the target.

#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace orvalt::bench {

// The decimals that show a ratio and its target as they compare: two, or
// more where two would print a ratio over its target as equal to it (or one
// under it as equal), so that no verdict contradicts its own line.
inline int ratio_digits(double ratio, double target)
{
    if (!std::isfinite(ratio))
        return 2;
    for (int digits = 2; digits < 6; ++digits) {
        double scale = std::pow(10.0, digits);
        double shown = std::round(ratio * scale) / scale;
        double bound = std::round(target * scale) / scale;
        if ((shown <= bound) == (ratio <= target) && (shown != bound || ratio == target))
            return digits;
    }
    return 6;
}

inline std::string verdict_line(std::string const& name, double floor, double figure, char const* unit, double target)
{
    double ratio = figure / floor;
    int digits = ratio_digits(ratio, target);
    char line[512];
    std::snprintf(line, sizeof line, "%s: floor %.1f %s, figure %.1f %s, ratio %.*fx, target <= %.*fx: %s", name.c_str(), floor,
        unit, figure, unit, digits, ratio, digits, target, ratio <= target ? "PASS" : "FAIL");
    return line;
}

}
