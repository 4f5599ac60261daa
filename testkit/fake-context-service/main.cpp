// The fake context service as a program, for trying the client by hand and
// for the real-window tests:
//   fake_context_service [--tls] [--delay-ms N]
// prints its base URL, answers every request with 200 and an empty body
// (after N milliseconds with --delay-ms), and when standard input closes
// prints the requests it received and exits.

#include <charconv>
#include <chrono>
#include <iostream>
#include <string_view>

#include "testkit/fake_context_service.hpp"

int main(int argc, char** argv)
{
    testkit::FakeContextService::Options options;
    long delay_ms = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--tls") {
            options.tls = true;
            continue;
        }
        if (arg == "--delay-ms" && i + 1 < argc) {
            std::string_view value = argv[++i];
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), delay_ms);
            if (error == std::errc {} && end == value.data() + value.size() && delay_ms >= 0)
                continue;
        }
        std::cerr << "usage: fake_context_service [--tls] [--delay-ms N]\n";
        return 2;
    }
    try {
        auto service = testkit::FakeContextService::start(options);
        if (delay_ms > 0) {
            auto answer = testkit::ScriptedAnswer::with_status(200);
            answer.delay = std::chrono::milliseconds(delay_ms);
            service->set_default(answer);
        }
        std::cout << service->base_url() << std::endl;
        std::string ignored;
        while (std::getline(std::cin, ignored)) { }
        for (auto const& request : service->requests())
            std::cout << request.method << ' ' << request.target << ' ' << request.body.size() << " bytes\n";
    } catch (std::exception const& e) {
        std::cerr << "fake_context_service: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
