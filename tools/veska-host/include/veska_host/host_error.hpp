// The one exception type of the host library: a failure to load, create or drive a plug-in that
// leaves nothing sensible to continue with. Its message is ready to show to a user.
#pragma once

#include <stdexcept>
#include <string>

namespace veska::host {

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace veska::host
