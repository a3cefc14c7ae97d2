// Start-up: kestrane's command line, the application object and the invoice
// window.
//
// The command line is read before the application object exists, so --help,
// --version and --sent need no display, and Qt's own options (-style, -reverse,
// -qwindowtitle, -qwindowgeometry, ...) never reach QApplication, which would
// otherwise take them and change the window.
#pragma once

#include <QIcon>

#include <optional>
#include <span>
#include <string>

namespace kestrane {

struct StartupRequest {
    enum class Action { OpenWindow, ShowHelp, ShowVersion, ShowSent, Refuse };
    Action action = Action::OpenWindow;
    // Why the command line is refused, for Action::Refuse.
    std::string refusal;
    // --partner: the trading partner's id for this run, or "none"; nullopt
    // for the one last chosen in the window.
    std::optional<std::string> partner;
    // The partner's guideline to check against as well; empty for none.
    std::string partnerGuideline;
    // The purchase order file to open in the window, for Action::OpenWindow; empty for none.
    std::string purchaseOrder;
    // For Action::ShowSent: the partner whose interchanges to print (empty
    // for all) and whether as JSON.
    std::string sentPartner;
    bool sentJson = false;
};

// What the arguments after the program name ask for: Kestrane's own options
// and one purchase order file; anything else is refused, never thrown.
StartupRequest ReadCommandLine(std::span<const char* const> arguments);

// The program's icon, drawn from its scalable picture at the usual sizes.
// Empty only when the picture built into the program cannot be read.
QIcon KestraneIcon();

// Puts Qt's own settings (the file dialog's history, folder and column
// sizes) under $XDG_CONFIG_HOME/Kestrane/ instead of the QtProject.conf that
// every Qt program shares. Only the native format's user scope moves, which
// is where Qt keeps them; Kestrane's own files (in QSettings::IniFormat or
// at a named path) stay where they are. Called before any dialog exists.
void PlaceQtSettings();

class frmKestrane;

// Shows the window and, once the event loop runs, adds the request's
// partner guideline to its checks, chooses its partner (--partner's, else
// the one last chosen) and opens the request's purchase order.
void ShowStartupWindow(frmKestrane& window, const StartupRequest& request);

// Reads the command line, then creates the application and shows the
// invoice window; returns the exit code (2 for a refused command line, or
// an answer to --help or --version that standard output did not take).
int RunKestrane(int argc, char* argv[]);

} // namespace kestrane
