// Where the writer's bytes go as they are made: a string, or the temporary
// file of a save. Private to the toolkit.
#pragma once

#include <string_view>

namespace edi::detail {

class ByteSink {
public:
    // Takes the next bytes of the output, in order; last says that no more
    // follow. The sink may go on reading the bytes until its next Write or
    // Wait returns, so that a writer can fill a second buffer meanwhile.
    virtual void Write(std::string_view bytes, bool last) = 0;
    // Returns once the sink is done with every byte it was given.
    virtual void Wait() noexcept { }

protected:
    ~ByteSink() = default;
};

} // namespace edi::detail
