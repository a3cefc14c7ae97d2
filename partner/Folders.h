// Where Kestrane keeps what lives between runs: the partner profiles under the
// XDG config folder, the sent log under the XDG data folder. The folders are
// named "Kestrane" here, whatever organisation name Qt was given, so that the
// paths in the documentation hold.
#pragma once

#include <QString>

namespace kestrane::partner {

// $XDG_CONFIG_HOME/Kestrane, or ~/.config/Kestrane when that is unset, empty
// or relative (the XDG rule); the folder may not exist. Empty when it would
// be under an unknown home (HOME unset, empty or "/"), never at the root.
QString ConfigFolder();

// $XDG_DATA_HOME/Kestrane, or ~/.local/share/Kestrane, by the same rules.
QString DataFolder();

// ConfigFolder()/partners: one <id>.ini per trading partner; empty with it.
QString PartnersFolder();

// DataFolder()/kestrane.sqlite: the control numbers and the sent log; empty
// with it.
QString DefaultDatabasePath();

// Why a folder above is empty, for messages: the variables to set.
QString UnknownHomeAdvice(const char* variable);

// The clerk's documents folder as the desktop names it; empty when the home
// is unknown (HOME unset, empty or "/") and it would fall at the root.
QString DocumentsFolder();

} // namespace kestrane::partner
