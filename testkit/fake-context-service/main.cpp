// The fake context service as a program, for trying the client by hand:
//   fake_context_service [--tls]
// prints its base URL, answers every request with 200 and an empty body,
// and when standard input closes prints the requests it received and exits.

#include <iostream>
#include <string_view>

#include "testkit/fake_context_service.hpp"

int main(int argc, char** argv)
{
    testkit::FakeContextService::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--tls") {
            options.tls = true;
        } else {
            std::cerr << "usage: fake_context_service [--tls]\n";
            return 2;
        }
    }
    try {
        auto service = testkit::FakeContextService::start(options);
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
