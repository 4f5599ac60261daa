#pragma once

// The product as the desktop and WebDriver name it, its version, and the
// colour the window shows until the page paints (the page's own dark
// background), each defined here only. The version is the project's, set in
// the top CMakeLists.txt and handed to the host by its build.

#include <cstdint>

namespace orvalt::host {

struct Version {
    unsigned major { 0 }, minor { 0 }, patch { 0 };
};

struct Colour {
    std::uint8_t red, green, blue;
};

inline constexpr char const* PRODUCT_NAME = "Orvalt Maresque";
inline constexpr Version PRODUCT_VERSION { ORVALT_VERSION_MAJOR, ORVALT_VERSION_MINOR, ORVALT_VERSION_PATCH };
inline constexpr Colour WINDOW_BACKGROUND { 0x1a, 0x1a, 0x2e };

}
