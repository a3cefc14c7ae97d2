// Message boxes wide enough to read: their whole title on the desktop's
// title bar, each line of their text on one line, and their details in lines
// of a sentence, not a few words.
#pragma once

class QMessageBox;
class QString;

namespace kestrane {

// Widens box, before it is shown, so that the desktop's title bar has room
// for the whole title beside its icon and buttons (Qt leaves 50 pixels, where
// desktops take about three times that), and so that each line of its text
// and informative text, a path to a file say, stays on one line where the
// screen allows. Never narrows it.
void FitMessageBox(QMessageBox& box);

// Gives box details (none when empty) and the width for them, so that a line
// of the details, a sentence each, reads in one or two lines. Every message
// with details goes through here before FitMessageBox.
void SetMessageDetails(QMessageBox& box, const QString& details);

// Shows every label of box as plain text: messages quote file names and what
// was typed, which must not be read as markup. setTextFormat reaches the main
// text only; the informative text has a label of its own.
void ShowAsPlainText(QMessageBox& box);

} // namespace kestrane
