// Start-up: the application object and the invoice window.
#pragma once

namespace kestrane {

// Creates the application and shows the invoice window; returns the exit code.
int RunKestrane(int argc, char* argv[]);

} // namespace kestrane
