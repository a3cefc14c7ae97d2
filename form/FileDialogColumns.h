// Qt's own file dialog with its list's columns shown whole.
#pragma once

class QFileDialog;

namespace kestrane {

// In the detail view of Qt's own file dialog (used where the desktop offers
// none), sizes Size, Type and Date Modified to their contents and widens the
// dialog, as far as its screen allows, so that no column is cut and the file
// names keep room; again whenever a folder has been read. Does nothing for a
// desktop's dialog.
void ShowFileDialogColumnsWhole(QFileDialog& dialog);

} // namespace kestrane
