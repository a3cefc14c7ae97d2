// The window's help, shown by F1: the window has no menu bar, so this is
// where a clerk finds what it does, its keys, where the invoice file goes,
// the manual pages, the version and the licence.
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

namespace kestrane {

// One key of the window and what it does, as the help lists it.
struct ShortcutHelp {
    QString keys; // as the desktop shows them, "Ctrl+O"
    QString what;
};

// What the help says about this run: the window's keys from its shortcut
// table and the two places Generate may write into.
struct HelpFacts {
    std::vector<ShortcutHelp> shortcuts;
    QString programFolder;   // beside the program
    QString documentsFolder; // <documents>/Kestrane; empty when the desktop names none
    bool installed = false;  // an installed copy always writes into the documents
};

// A window of its own, not modal, so the clerk can keep it open beside the
// invoice; Escape or Close hides it. objectName "frmHelp", its text "txtHelp".
class HelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit HelpWindow(const HelpFacts& facts, QWidget* parent = nullptr);
};

} // namespace kestrane
