// Opening a buyer's purchase order: Ctrl+O (registered with the window's
// other keys, form/Shortcuts.cpp), a file dropped anywhere on the
// window, or the command line all end in Open, which reads the file, lets
// the clerk pick one of several 850s and hands the window the texts of its
// fields. What fills which field is form/PurchaseOrder.cpp; the window only
// writes the texts, so its own Change notifications run the arithmetic.
//
// Nothing is handed over before the file is read, the order picked and its
// fields known: a refusal or a Cancel leaves the window exactly as it was.
#pragma once

#include "form/PurchaseOrder.h"
#include "generate/InvoiceForm.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kestrane {

class PurchaseOrderOpening : public QObject {
    Q_OBJECT

public:
    // Writes the order's texts into the window's fields; source is where they come from.
    using Fill = std::function<void(const InvoiceFields& invoice, const OrderSource& source)>;
    // Shows a modal message, as the window's ShowMessage.
    using Show = std::function<void(MessageKind kind, const QString& text, const QString& informative,
                                    const QString& details)>;

    // Takes file drops for window and all its text boxes, which must exist
    // by then; the grid takes gridRows lines.
    PurchaseOrderOpening(QWidget* window, std::size_t gridRows, Fill fill, Show show);

    // Starts a new invoice from the purchase order in the file at path; of
    // several, the clerk picks one. A file that cannot be read, is not X12
    // or holds no 850 is refused with a message, and so is a name that Qt
    // could not decode (it holds U+FFFD and names no file). Never throws.
    void Open(const QString& path);
    // The same for a file named by its bytes as the system takes them (the
    // command line's), whatever their encoding.
    void OpenFile(const std::string& localPath);

    // Asks for a purchase order file and opens it (Ctrl+O).
    void Choose();

    // Asked about the order picked before its texts are written; false
    // leaves the window as it was. None: every order is taken.
    using Accept = std::function<bool(const PurchaseOrder& order)>;
    void SetAccept(Accept accept) { accept_ = std::move(accept); }

    // Asked first about every file to open: true when another reading took
    // it (a partner's acknowledgment is no order). None: every file is one.
    using Divert = std::function<bool(const std::string& localPath)>;
    void SetDivert(Divert divert) { divert_ = std::move(divert); }

    // Told of a file read whole that holds purchase orders once its opening
    // is over: whatever was picked, or on Cancel, the buyer's orders were
    // received (the window answers them with a 997). None: not told.
    using Received = std::function<void(const std::string& localPath)>;
    void SetReceived(Received received) { received_ = std::move(received); }

    // The identity of the file at path (device, inode, size, modification
    // time); not known when it cannot be read.
    static OrderSource IdentityOf(const std::string& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMessage(MessageKind kind, const QString& text, const QString& informative = {},
                     const QString& details = {});
    // The index of the order the clerk picks; empty on Cancel.
    std::optional<std::size_t> Pick(const QString& fileName, const std::vector<PurchaseOrder>& orders);

    QWidget* window_;
    std::size_t gridRows_;
    Fill fill_;
    Show show_;
    Accept accept_;
    Divert divert_;
    Received received_;
};

} // namespace kestrane
