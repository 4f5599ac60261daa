#pragma once

// The application's fixed configuration: identity, the window "main" and
// the embedded page. Built once at start-up on its own thread and never
// changed.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "embedded_assets.hpp"
#include "product.hpp"

namespace orvalt::host {

struct WindowConfig {
    std::string label { "main" };
    std::string title { PRODUCT_NAME };
    int width { 1200 }, height { 800 };
    int min_width { 800 }, min_height { 500 };
};

struct AppConfig {
    std::string identifier { "com.orvalt.Maresque" };
    WindowConfig window;
    std::span<EmbeddedAsset const> assets;
    std::vector<std::uint8_t> icon_rgba; // 32 x 32, 4 bytes a pixel
};

// Throws when the page is missing.
AppConfig build_app_config();

// Runs build_app_config on a thread of its own with an 8 MiB stack and
// waits for it. On failure writes the message to standard error and ends the
// process with exit code 101.
AppConfig build_app_config_on_own_thread();

}
