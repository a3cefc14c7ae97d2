// Message boxes wide enough to read: their whole title on the desktop's
// title bar, and each line of their text on one line.
#pragma once

class QMessageBox;

namespace kestrane {

// Widens box, before it is shown, so that the desktop's title bar has room
// for the whole title beside its icon and buttons (Qt leaves 50 pixels, where
// desktops take about three times that), and so that each line of its text
// and informative text, a path to a file say, stays on one line where the
// screen allows. Never narrows it.
void FitMessageBox(QMessageBox& box);

} // namespace kestrane
