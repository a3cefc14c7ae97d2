// The one exception type of the EDI toolkit. Every failure of the guideline
// reader, the object model, the writer and the interchange reader is thrown
// as EdiError, with a message that names the file, line, path, segment or
// element involved and says what is wrong, so a caller can show it as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace edi {

class EdiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace edi
