// Tells the tests whether the library's own code was built with its SIMD paths.
#include "Bytes.h"

namespace edi::detail {

bool LibraryHasSimd()
{
    return kSimd;
}

} // namespace edi::detail
