// The command line, the application object and the window at start-up.
#include "form/Startup.h"

#include "form/AppFont.h"
#include "form/frmKestrane.h"
#include "generate/OutputPlace.h"
#include "partner/PartnerProfile.h"
#include "partner/SentReport.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrane {

namespace {

// Turns the command line into a StartupRequest and carries it out: it prints an answer, refuses
// with status 2, or opens the window and runs the event loop. ReadCommandLine only decides and
// touches neither files nor windows; RunKestrane acts on its result. Answers on standard output
// pass through Answered, which checks that they were written. For a window, the home folder, the
// partner's profile and Qt's settings path are seen to before the window is built, and
// ShowStartupWindow leaves the guideline, partner and order to the event loop.
constexpr std::string_view kUsage = "usage: kestrane [--partner ID|none] [--partner-guideline SEF] [PURCHASE-ORDER]\n"
                                    "       kestrane --sent [PARTNER-ID] [--json]\n"
                                    "       kestrane --help | --version\n"
                                    "\n"
                                    "Opens the invoice window. Generate writes the invoice as an X12 004010\n"
                                    "interchange of two 810 invoices to 810OUTPUT.x12; with a trading partner\n"
                                    "(Ctrl+T), as one 810 in the partner's envelope to its outbound folder.\n"
                                    "\n"
                                    "  PURCHASE-ORDER           a buyer's X12 850 file: the window opens with a new\n"
                                    "                           invoice for it\n"
                                    "  --partner ID             use the trading partner ID for this run (Ctrl+T\n"
                                    "                           chooses the one used by default); none for\n"
                                    "                           no partner, the sample envelope\n"
                                    "  --partner-guideline SEF  check the fields and the written file against a\n"
                                    "                           partner's guideline as well as the shipped one\n"
                                    "                           and the chosen partner's own (both apply); the\n"
                                    "                           file is still written by the shipped one\n"
                                    "  --sent [PARTNER-ID]      print the interchanges sent to partners (to one\n"
                                    "                           partner), one line each: time, partner, ISA13,\n"
                                    "                           invoice, PO, total, status, file; no window is\n"
                                    "                           opened\n"
                                    "  --json                   with --sent: print them as one JSON object\n"
                                    "  --help                   show this text\n"
                                    "  --version                show the version\n"
                                    "\n"
                                    "The Status column of --sent is one of: awaiting, accepted, accepted with\n"
                                    "errors, partially accepted, rejected, overdue (the profile says\n"
                                    "Expect997=1 and no 997 came within 24 hours) or not written (a number\n"
                                    "reserved whose file was not recorded). It comes from the partner's 997\n"
                                    "and TA1 acknowledgments the window has read: those in the folder the\n"
                                    "profile's [Files] Inbound= names (default\n"
                                    "~/Documents/Kestrane/PARTNER-ID/inbound) and those opened in it.\n"
                                    "--sent itself reads no folder.\n";

constexpr std::string_view kPartnerOption = "--partner-guideline";
// This name is also the beginning of --partner-guideline, so an argument is compared with it whole
// or with "=" after it, never by the bare prefix.
constexpr std::string_view kPartnerIdOption = "--partner";

StartupRequest Asking(StartupRequest::Action action)
{
    StartupRequest request;
    request.action = action;
    return request;
}

// The reason is printed after "kestrane: " and before the usage text, so it is worded to stand
// there.
StartupRequest Refused(std::string why)
{
    StartupRequest request = Asking(StartupRequest::Action::Refuse);
    request.refusal = std::move(why);
    return request;
}

// An answer on standard output counts only once it is written: on a full
// disk, say, the status says it was not.
int Answered(int status)
{
    // A full disk may show only when the buffered text is written out, so the flush comes before
    // the stream is tested.
    std::cout.flush();
    if (std::cout)
        return status;
    // Taken before anything is written to the error stream, which could change errno.
    const int error = errno;
    std::cerr << "kestrane: cannot write to standard output: "
              << (error != 0 ? std::strerror(error) : "the stream failed") << ".\n";
    // Replaces the caller's status, so a script does not take a lost answer for a success.
    return 2;
}

} // namespace

// Reads the arguments once, from left to right, and returns at the first mistake or at --help or
// --version. So "--help --bad" shows the help, while "--bad --help" is refused. What depends on
// several options together is checked after the loop, where their order no longer matters.
StartupRequest ReadCommandLine(std::span<const char* const> arguments)
{
    using Action = StartupRequest::Action;
    StartupRequest request;
    bool sent = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            return Asking(Action::ShowHelp);
        if (argument == "--version")
            return Asking(Action::ShowVersion);
        if (argument == "--sent") {
            sent = true;
            // The id is optional: the next argument is taken for it unless it starts with "-".
            // "--sent acme --json" takes acme, while "--sent --json" takes nothing here.
            if (i + 1 < arguments.size() && !std::string_view(arguments[i + 1]).starts_with('-'))
                request.sentPartner = arguments[++i];
            continue;
        }
        if (argument == "--json") {
            request.sentJson = true;
            continue;
        }
        // Accepts "--partner acme" and "--partner=acme". In the second the name takes 9
        // characters, so the id starts at index 10, past the "=".
        if (argument == kPartnerIdOption || argument.starts_with(std::string(kPartnerIdOption) + "=")) {
            std::string_view id;
            if (argument == kPartnerIdOption && i + 1 < arguments.size())
                id = arguments[++i];
            else if (argument != kPartnerIdOption)
                id = argument.substr(kPartnerIdOption.size() + 1);
            // Covers both "--partner" as the last argument and "--partner=" with nothing after it.
            if (id.empty())
                return Refused("--partner needs a partner's id, or none for no partner.");
            // The field is an optional, so an earlier "none" counts as given too.
            if (request.partner)
                return Refused("--partner is given twice; Kestrane uses one partner.");
            // "none" is kept as it stands and not turned into an absent partner: no partner asked
            // for and nothing said about a partner are different requests.
            if (id != "none" && !partner::IsPartnerId(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()))))
                return Refused("\"" + std::string(id)
                               + "\" is no partner's id: an id is 1 to 64 letters, digits and \"-\", starting with a "
                                 "letter or digit.");
            request.partner = std::string(id);
            continue;
        }
        if (argument == kPartnerOption || argument.starts_with(std::string(kPartnerOption) + "=")) {
            std::string_view path;
            if (argument == kPartnerOption && i + 1 < arguments.size())
                path = arguments[++i];
            else if (argument != kPartnerOption)
                path = argument.substr(kPartnerOption.size() + 1);
            if (path.empty())
                return Refused(std::string(kPartnerOption) + " needs the path of the partner's guideline.");
            // An empty path was refused above, so a path that is not empty here means the option
            // was already given.
            if (!request.partnerGuideline.empty())
                return Refused(std::string(kPartnerOption)
                               + " is given twice; Kestrane checks against one partner's guideline.");
            request.partnerGuideline = std::string(path);
            continue;
        }
        // Comes after the known options, so whatever still starts with "-" is unknown. A file with
        // such a name can be given as "./-name".
        if (argument.starts_with('-'))
            return Refused("unknown option " + std::string(argument) + ".");
        if (argument.empty())
            return Refused("the purchase order's file name is empty.");
        if (!request.purchaseOrder.empty())
            return Refused("kestrane opens one purchase order, but was given \"" + request.purchaseOrder + "\" and \""
                           + std::string(argument) + "\".");
        request.purchaseOrder = argument;
    }
    if (request.sentJson && !sent)
        return Refused("--json goes with --sent.");
    // For "--sent --json acme" the loop has put acme into purchaseOrder; the swap moves it to
    // sentPartner and leaves purchaseOrder empty, so the check below passes. For "--sent acme
    // order.x12" nothing is swapped, and the order left over is refused.
    if (sent) {
        // The partner's id may stand after --json too: --sent --json acme.
        if (request.sentPartner.empty())
            std::swap(request.sentPartner, request.purchaseOrder);
        if (!request.purchaseOrder.empty() || !request.partnerGuideline.empty() || request.partner)
            return Refused("--sent prints the sent log and opens no window; give it without a purchase order or "
                           "guideline, and with --sent ID for one partner.");
        request.action = Action::ShowSent;
    }
    return request;
}

// Draws the SVG once for each size, so that small icons are not scaled down from a large one. If
// the picture cannot be loaded, the icon is empty and the program goes on.
QIcon KestraneIcon()
{
    QSvgRenderer picture(QStringLiteral(":/kestrane/org.kestrane.Kestrane.svg"));
    if (!picture.isValid())
        return {};
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined; without this, stray pixels could show around the
        // picture.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        picture.render(&painter);
        // Painting must be finished before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Must run before the first QSettings object that should use this path, since setPath does not
// affect objects that already exist.
void PlaceQtSettings()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config + QStringLiteral("/Kestrane"));
}

void ShowStartupWindow(frmKestrane& window, const StartupRequest& request)
{
    window.show();
    // Once the event loop runs, so that the window is up and the messages
    // stand over it: first the partner's guideline, against which the
    // order's fields are then checked, then the order. The names go on as
    // the bytes the system gave: decoded, a name that is not UTF-8 would
    // name another file.
    const std::string& partner = request.partnerGuideline;
    // The lambda below captures these by value, because it runs after this function has returned.
    const std::string& order = request.purchaseOrder;
    // Stays empty when --partner was not given; "none" is passed on as text, so the window can
    // tell the two apart.
    std::optional<QString> partnerId;
    if (request.partner)
        partnerId = QString::fromStdString(*request.partner);
    // The window is also the timer's context object: were it destroyed first, the call would be
    // dropped and not reach a dead window.
    QTimer::singleShot(0, &window, [&window, partner, partnerId, order] {
        if (!partner.empty())
            window.UsePartnerGuidelineFile(partner);
        // After the command line's guideline, so that one file named by both is read once.
        window.ChooseStartupPartner(partnerId);
        // What the partner answered meanwhile, before any order is opened.
        window.ReadInboundAtStartup();
        if (!order.empty())
            window.OpenPurchaseOrderFile(order);
    });
}

// Returns the program's exit status: 2 for a refused command line, a partner that cannot be used
// or an answer that could not be written; otherwise that of the sent log or the event loop.
int RunKestrane(int argc, char* argv[])
{
    // Skips the program's name. With argc 0 both ends are argv, which gives an empty range and not
    // one that ends before it starts.
    const StartupRequest request = ReadCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    switch (request.action) {
    case StartupRequest::Action::ShowHelp:
        std::cout << kUsage;
        return Answered(0);
    case StartupRequest::Action::ShowVersion:
        std::cout << "kestrane " KESTRANE_VERSION "\n";
        return Answered(0);
    case StartupRequest::Action::ShowSent: {
        // No application object: the log prints without a display.
        UseHomeWhenUnset(PasswordEntryHome());
        // Left empty when no id was given, which is how the log is asked for without naming one
        // partner.
        std::optional<QString> only;
        if (!request.sentPartner.empty())
            only = QString::fromStdString(request.sentPartner);
        return Answered(partner::PrintSentLog(std::cout, std::cerr, only, request.sentJson));
    }
    case StartupRequest::Action::Refuse:
        std::cerr << "kestrane: " << request.refusal << "\n" << kUsage;
        return 2;
    case StartupRequest::Action::OpenWindow:
        break;
    }

    // Before Qt reads it: with HOME unset, the documents and settings would be
    // taken at the file system's root.
    UseHomeWhenUnset(PasswordEntryHome());
    // A partner named on the command line that cannot be used is refused
    // here, before any window, as the command line's other mistakes are.
    if (request.partner && *request.partner != "none") {
        // The profile is read only to learn whether it can be used, and the result is dropped; the
        // window is later given the id alone.
        try {
            partner::ReadPartnerProfile(QString::fromStdString(*request.partner));
        } catch (const partner::PartnerProfileError& e) {
            std::cerr << "kestrane: --partner " << *request.partner << ": the partner cannot be used:\n"
                      << e.what() << "\n";
            // Lists the ids there are, so that a mistyped one can be corrected from the message.
            const QStringList known = partner::PartnerIds();
            if (known.isEmpty())
                std::cerr << "There is no partner yet: add one in the window with Ctrl+T.\n";
            else
                std::cerr << "The partners are: " << known.join(QStringLiteral(", ")).toStdString() << ".\n";
            return 2;
        }
    }
    // Only the program name reaches Qt; every argument was Kestrane's to read.
    int qtArgc = argc > 0 ? 1 : 0;
    // QApplication keeps a reference to qtArgc and uses argv for as long as it lives, so the count
    // is a variable of this function and not a temporary.
    QApplication app(qtArgc, argv);
    PlaceQtSettings();
    // Matches the desktop entry, so the desktop shows its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrane.Kestrane"));
    // Only after the application object exists: the icon is drawn on pixmaps, which need it.
    QApplication::setWindowIcon(KestraneIcon());
    QApplication::setFont(ApplicationFont());
    // Built after the settings path, icon and font are set, so that it starts with them. As a
    // later local than app it is also destroyed first, as Qt needs for widgets.
    frmKestrane window;
    ShowStartupWindow(window, request);
    // Closing the window, the last one, ends the event loop and the program.
    return QApplication::exec();
}

} // namespace kestrane
