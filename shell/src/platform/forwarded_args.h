// The arguments a later launch forwarded, read in place from its bus message: however many it
// sent, the running instance copies none of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ForwardedArgs {
public:
    // `strings` is a GVariant of type "as" that outlives this object (the call's message).
    explicit ForwardedArgs(const void* strings) : strings_(strings) {}

    size_t size() const;
    bool empty() const { return size() == 0; }
    std::string_view operator[](size_t index) const;
    std::vector<std::string> copy() const;

private:
    const void* strings_;
};

} // namespace platform
