// Where the writer's bytes go as they are made: a string, or the temporary
// file of a save. Private to the toolkit.
#pragma once

#include <string_view>

namespace edi::detail {

class ByteSink {
public:
    // Takes the next bytes of the output, in order.
    virtual void Write(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

} // namespace edi::detail
