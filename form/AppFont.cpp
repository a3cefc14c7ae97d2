// Choosing the application's one font from those installed.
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
