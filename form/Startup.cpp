#include "form/Startup.h"

#include "form/frmKestrane.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

namespace kestrane {

int RunKestrane(int argc, char* argv[])
{
    QApplication app(argc, argv);
    frmKestrane window;
    window.show();
    // A purchase order named on the command line ("Open with" passes one) is
    // opened once the window is up, so its messages stand over the window.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        const QString path = arguments.at(1);
        QTimer::singleShot(0, &window, [&window, path] { window.OpenPurchaseOrder(path); });
    }
    // Closing the window, the last one, ends the event loop and the program.
    return QApplication::exec();
}

} // namespace kestrane
