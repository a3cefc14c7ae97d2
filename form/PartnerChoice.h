// The partner last chosen in the "Trading partners" dialog, remembered
// between runs in $XDG_CONFIG_HOME/Kestrane/Kestrane.conf.
#pragma once

#include <QString>

namespace kestrane {

// ConfigFolder()/Kestrane.conf; empty when the home is unknown.
QString ChoiceSettingsPath();

// The id last chosen in the dialog; empty for none (or none remembered).
QString RememberedPartnerId();

// Remembers id (empty: no partner) for the next start; false when it cannot
// be written.
bool RememberPartnerId(const QString& id);

} // namespace kestrane
