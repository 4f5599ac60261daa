/*
 * Gathers the start-up configuration from the embedded page files and an icon drawn in code. The
 * build can run on a thread with a chosen stack size; its outcome, a config or an error text,
 * comes back through a ThreadResult, since an exception leaving the thread function would end the
 * program. The caller joins first, then moves the config out or ends the process.
 */
#include "app_config.hpp"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace orvalt::host {

static constexpr std::size_t CONFIG_THREAD_STACK = std::size_t { 8 } * 1024 * 1024;

// The default window icon: the accent-coloured hexagon of the splash logo on
// the window's background, drawn into 32 x 32 RGBA pixels.
static std::vector<std::uint8_t> draw_icon()
{
    constexpr int size = 32;
    std::vector<std::uint8_t> pixels(std::size_t { size } * size * 4, 0);
    auto inside = [](double x, double y) {
        // A regular hexagon with pointed top, radius 15, centred at (16, 16).
        double dx = std::abs(x - 16.0), dy = std::abs(y - 16.0);
        // 0.577 is about 1/√3, the slope of the slanted edges: at dx = 13 they end at dy = 7.5,
        // half the radius.
        return dx <= 13.0 && dy <= 15.0 - dx * 0.577;
    };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            auto* p = &pixels[static_cast<std::size_t>(y * size + x) * 4];
            bool outer = inside(x + 0.5, y + 0.5);
            // The same shape with both limits 2.5 smaller, sampled at pixel centres. In row 16 the
            // outer shape starts at x = 3 and the inner at x = 5, so pixels 3 and 4 form the left
            // edge. Pixels outside both stay fully transparent.
            bool inner = std::abs(x + 0.5 - 16.0) <= 10.5 && std::abs(y + 0.5 - 16.0) <= 12.5 - std::abs(x + 0.5 - 16.0) * 0.577;
            if (outer && !inner) {
                p[0] = 0x4A, p[1] = 0x90, p[2] = 0xD9, p[3] = 0xFF;
            } else if (inner) {
                p[0] = WINDOW_BACKGROUND.red, p[1] = WINDOW_BACKGROUND.green, p[2] = WINDOW_BACKGROUND.blue, p[3] = 0xFF;
            }
        }
    }
    return pixels;
}

AppConfig build_app_config()
{
    AppConfig config;
    config.assets = embedded_assets();
    bool has_page = false;
    for (auto const& asset : config.assets)
        has_page = has_page || asset.path == "/index.html";
    if (!has_page)
        throw std::runtime_error("the embedded page has no /index.html");
    config.icon_rgba = draw_icon();
    return config;
}

namespace {

struct ThreadResult {
    std::optional<AppConfig> config;
    std::string error;
};

void* config_thread(void* data)
{
    auto& result = *static_cast<ThreadResult*>(data);
    try {
        result.config = build_app_config();
    } catch (std::exception const& e) {
        result.error = e.what();
    } catch (...) {
        result.error = "unknown failure";
    }
    return nullptr;
}

[[noreturn]] void fail(std::string const& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    _exit(101);
}

}

AppConfig build_app_config_on_own_thread()
{
    // std::thread cannot choose its stack size.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONFIG_THREAD_STACK);
    ThreadResult result;
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, config_thread, &result);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number and does not set errno.
    if (error != 0)
        fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    pthread_setname_np(thread, "orvalt-config");
    // The thread writes into this function's local result without a lock; the join keeps it alive
    // and makes the write visible before it is read.
    pthread_join(thread, nullptr);
    if (!result.config)
        fail("the generated application context failed during its creation: " + result.error);
    return std::move(*result.config);
}

}
