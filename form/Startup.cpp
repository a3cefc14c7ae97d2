#include "form/Startup.h"

#include "form/AppFont.h"
#include "form/frmKestrane.h"

#include <QApplication>

namespace kestrane {

int RunKestrane(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setFont(ApplicationFont());
    frmKestrane window;
    window.show();
    // Closing the window, the last one, ends the event loop and the program.
    return QApplication::exec();
}

} // namespace kestrane
