#include "form/Startup.h"

namespace kestrane {
int RunKestrane(int, char*[]) { return 0; }
} // namespace kestrane
