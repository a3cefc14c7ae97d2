// The one font of the whole application.
#pragma once

#include <QFont>

namespace kestrane {

// Liberation Sans Narrow at 9 pt, with its metric twin Nimbus Sans Narrow as
// the fallback: the control geometry is fixed, and in this face every caption
// and default text fits its box, where the desktop's usual fonts cut a dozen.
// Set on the window itself (a platform theme may replace the application's
// font) and with QApplication::setFont for the message boxes. When
// neither face is installed (Debian: fonts-liberation, fonts-urw-base35),
// fontconfig substitutes another and captions are cut again.
QFont ApplicationFont();

} // namespace kestrane
