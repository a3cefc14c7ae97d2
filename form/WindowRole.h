// The invoice window as assistive technology sees it.
#pragma once

namespace kestrane {

// Makes the invoice window a window (AT-SPI: "frame") to screen readers; a
// plain top-level widget would be a "filler" with nothing saying it is the
// application's window. Safe to call any number of times.
void UseWindowRole();

} // namespace kestrane
