// The application's one font: Liberation Sans Narrow, else Nimbus Sans Narrow, at 9 pt.
#include "form/AppFont.h"

#include <QStringList>

namespace kestrane {

QFont ApplicationFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow")});
    font.setPointSize(9);
    return font;
}

} // namespace kestrane
