#pragma once

#include <cstdint>
#include <string>

namespace orvalt::veltis {

// Where one run talks to the context service. A run has one or none; none
// switches off both the context query and the upload.
struct VeltisTarget {
    std::string base_url;     // `veltisUrl` of the settings, as stored
    std::string project_slug; // the project's key at the service
    std::uint64_t timeout_secs { 0 };

    bool operator==(VeltisTarget const&) const = default;
};

}
