#include "form/Startup.h"

#include "form/AppFont.h"
#include "form/frmKestrane.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

namespace kestrane {

namespace {

constexpr std::string_view kUsage = "usage: kestrane [--help | --version | PURCHASE-ORDER]\n"
                                    "\n"
                                    "Opens the invoice window. Generate writes the invoice as an X12 004010\n"
                                    "interchange of two 810 invoices to 810OUTPUT.x12.\n"
                                    "\n"
                                    "  PURCHASE-ORDER  a buyer's X12 850 file: the window opens with a new\n"
                                    "                  invoice for it\n"
                                    "  --help          show this text\n"
                                    "  --version       show the version\n";

// An answer on standard output counts only once it is written: on a full
// disk, say, the status says it was not.
int Answered(int status)
{
    std::cout.flush();
    if (std::cout)
        return status;
    const int error = errno;
    std::cerr << "kestrane: cannot write to standard output: "
              << (error != 0 ? std::strerror(error) : "the stream failed") << ".\n";
    return 2;
}

} // namespace

StartupRequest ReadCommandLine(std::span<const char* const> arguments)
{
    using Action = StartupRequest::Action;
    StartupRequest request;
    for (const std::string_view argument : arguments) {
        if (argument == "--help" || argument == "-h")
            return {Action::ShowHelp, {}, {}};
        if (argument == "--version")
            return {Action::ShowVersion, {}, {}};
        if (argument.starts_with('-'))
            return {Action::Refuse, "unknown option " + std::string(argument) + ".", {}};
        if (argument.empty())
            return {Action::Refuse, "the purchase order's file name is empty.", {}};
        if (!request.purchaseOrder.empty())
            return {Action::Refuse,
                    "kestrane opens one purchase order, but was given \"" + request.purchaseOrder + "\" and \""
                        + std::string(argument) + "\".",
                    {}};
        request.purchaseOrder = argument;
    }
    return request;
}

QIcon KestraneIcon()
{
    QSvgRenderer picture(QStringLiteral(":/kestrane/org.kestrane.Kestrane.svg"));
    if (!picture.isValid())
        return {};
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        picture.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void ShowStartupWindow(frmKestrane& window, const StartupRequest& request)
{
    window.show();
    // Opened once the event loop runs, so that the window is up and the
    // order's messages stand over it.
    if (!request.purchaseOrder.empty()) {
        const QString path = QFile::decodeName(request.purchaseOrder.c_str());
        QTimer::singleShot(0, &window, [&window, path] { window.OpenPurchaseOrder(path); });
    }
}

int RunKestrane(int argc, char* argv[])
{
    const StartupRequest request = ReadCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    switch (request.action) {
    case StartupRequest::Action::ShowHelp:
        std::cout << kUsage;
        return Answered(0);
    case StartupRequest::Action::ShowVersion:
        std::cout << "kestrane " KESTRANE_VERSION "\n";
        return Answered(0);
    case StartupRequest::Action::Refuse:
        std::cerr << "kestrane: " << request.refusal << "\n" << kUsage;
        return 2;
    case StartupRequest::Action::OpenWindow:
        break;
    }

    // Only the program name reaches Qt; every argument was Kestrane's to read.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    // Matches the desktop entry, so the desktop shows its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrane.Kestrane"));
    QApplication::setWindowIcon(KestraneIcon());
    QApplication::setFont(ApplicationFont());
    frmKestrane window;
    ShowStartupWindow(window, request);
    // Closing the window, the last one, ends the event loop and the program.
    return QApplication::exec();
}

} // namespace kestrane
