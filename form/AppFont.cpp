// The application's one font: Liberation Sans Narrow, else Nimbus Sans Narrow, at 9 pt.
#include "form/AppFont.h"

#include <QStringList>

namespace kestrane {

QFont ApplicationFont()
{
    // Weight and slant are set too, so that a widget's font resolved against
    // a bold or italic application font stays upright and regular.
    QFont font(QStringLiteral("Liberation Sans Narrow"), 9, QFont::Normal, false);
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow")});
    return font;
}

} // namespace kestrane
