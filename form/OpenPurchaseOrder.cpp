// Opening a buyer's purchase order: reading the file, picking one of its
// 850s and the messages about it.
#include "form/OpenPurchaseOrder.h"

#include "form/FileDialogColumns.h"
#include "form/PurchaseOrder.h"

#include "edi/Text.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace kestrane {

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The first local file a drag carries; empty when it carries none, so that a
// text dragged onto a box still lands in it.
QString DroppedFile(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

// How many names of lines a message gives before it counts the rest, so
// that it fits the screen whatever the order holds; its details name them all.
constexpr std::size_t kNamedRuns = 10;
// Consecutive lines from this many on are named as one range.
constexpr std::size_t kRangeFrom = 3;

// PO101 as a number, when it is written as one ("9", not "09" or "9A").
std::optional<std::uint64_t> LineNumber(const std::string& text)
{
    constexpr std::size_t kMaxDigits = 18;
    if (text.empty() || text.size() > kMaxDigits || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Whether next follows line without a gap: by PO101, or by position for lines
// the PO does not number.
bool Follows(const LineNotTaken& line, const LineNotTaken& next)
{
    if (line.lineNumber.empty() || next.lineNumber.empty())
        return line.lineNumber.empty() && next.lineNumber.empty() && next.position == line.position + 1;
    const std::optional<std::uint64_t> a = LineNumber(line.lineNumber);
    const std::optional<std::uint64_t> b = LineNumber(next.lineNumber);
    return a && b && *b == *a + 1;
}

// A line number as a message shows it: cut short when the buyer's is long,
// so that ten names of lines still fit the screen.
QString Shown(const LineNotTaken& line)
{
    constexpr std::size_t kShownBytes = 20;
    const std::string& number = line.lineNumber;
    if (number.size() <= kShownBytes)
        return FromUtf8(edi::Shown(number));
    return FromUtf8(edi::Shown(number.substr(0, kShownBytes))) + QChar(0x2026); // an ellipsis
}

// "line 9", or "the line at position 10" for a line the PO does not number.
QString LineName(const LineNotTaken& line)
{
    if (!line.lineNumber.empty())
        return QObject::tr("line %1").arg(Shown(line));
    return QObject::tr("the line at position %1").arg(line.position);
}

// "lines 9 to 20", or "the lines at positions 10 to 20".
QString RangeName(const LineNotTaken& first, const LineNotTaken& last)
{
    if (!first.lineNumber.empty())
        return QObject::tr("lines %1 to %2").arg(Shown(first), Shown(last));
    return QObject::tr("the lines at positions %1 to %2").arg(first.position).arg(last.position);
}

// A count as the clerk reads it in a sentence: "99,992".
QString Count(std::size_t n)
{
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

// The lines of one reason, as names of single lines and ranges in the PO's order.
struct LineNames {
    QStringList names;
    std::vector<std::size_t> counts; // the lines each name stands for
    std::size_t lines = 0;
    bool ranges = false;

    bool Cut() const { return static_cast<std::size_t>(names.size()) > kNamedRuns; }

    // "line 3, lines 12 to 14, line 20 (5 lines)", the first kNamedRuns names
    // and the count of the rest when there are more; empty for no line.
    QString Sentence() const
    {
        if (names.empty())
            return {};
        const bool cut = Cut();
        QString text = names.mid(0, static_cast<qsizetype>(kNamedRuns)).join(QStringLiteral(", "));
        if (cut) {
            std::size_t rest = 0;
            for (std::size_t i = kNamedRuns; i < counts.size(); ++i)
                rest += counts[i];
            text += QObject::tr(" and %1 more").arg(Count(rest));
        }
        if (cut || ranges)
            text += QObject::tr(" (%1 lines)").arg(Count(lines));
        return text;
    }
};

LineNames NamesOf(const std::vector<LineNotTaken>& notTaken, LineNotTaken::Reason reason)
{
    std::vector<const LineNotTaken*> lines;
    for (const LineNotTaken& line : notTaken)
        if (line.reason == reason)
            lines.push_back(&line);
    LineNames result;
    result.lines = lines.size();
    for (std::size_t first = 0; first < lines.size();) {
        std::size_t last = first;
        while (last + 1 < lines.size() && Follows(*lines[last], *lines[last + 1]))
            ++last;
        const std::size_t run = last - first + 1;
        if (run >= kRangeFrom) {
            result.names << RangeName(*lines[first], *lines[last]);
            result.counts.push_back(run);
            result.ranges = true;
        } else {
            for (std::size_t i = first; i <= last; ++i) {
                result.names << LineName(*lines[i]);
                result.counts.push_back(1);
            }
        }
        first = last + 1;
    }
    return result;
}

// "The ship-to's additional name (N2) "…" was left out: ...".
QString LeftOutText(const LeftOut& left)
{
    const QString party = left.party == LeftOut::Party::ShipTo   ? QObject::tr("ship-to")
                          : left.party == LeftOut::Party::BillTo ? QObject::tr("bill-to")
                                                                 : QObject::tr("remit-to");
    const QString text = FromUtf8(left.text);
    if (left.element == "N2")
        return QObject::tr("The %1's additional name (N2) \"%2\" was left out: with it the name would be longer than "
                           "the 60 characters an invoice's N102 holds. Shorten the name box to include it if "
                           "the buyer needs it.")
            .arg(party, text);
    return QObject::tr("The %1's second address line (N302) \"%2\" was left out: with it the address would be longer "
                       "than the 55 characters an invoice's N301 holds. Shorten the address box to include it if the "
                       "buyer needs it.")
        .arg(party, text);
}

// The pick list's rows, read from the orders as they are drawn: a file of
// hundreds of thousands of orders costs no widget or copy per row. Item
// views show their texts as plain text.
class OrderList final : public QAbstractTableModel {
public:
    OrderList(const std::vector<PurchaseOrder>& orders, QObject* parent)
        : QAbstractTableModel(parent)
        , orders_(orders)
    {
        // Rows that would read the same are told apart by their place in the
        // file; found by sorting their indexes, a few bytes an order.
        const auto entry = [&](std::uint32_t i) {
            const PurchaseOrder& order = orders[i];
            return std::tie(order.poNumber, order.poDate, order.shipToName);
        };
        std::vector<std::uint32_t> byEntry(orders.size());
        for (std::size_t i = 0; i < byEntry.size(); ++i)
            byEntry[i] = static_cast<std::uint32_t>(i);
        std::ranges::sort(byEntry, [&](std::uint32_t a, std::uint32_t b) { return entry(a) < entry(b); });
        alike_.assign(orders.size(), false);
        for (std::size_t k = 1; k < byEntry.size(); ++k)
            if (entry(byEntry[k - 1]) == entry(byEntry[k]))
                alike_[byEntry[k - 1]] = alike_[byEntry[k]] = true;
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(orders_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        const PurchaseOrder& order = orders_[row];
        if (index.column() == 2 && alike_[row])
            return order.shipToName.empty() ? QObject::tr("(order %1)").arg(row + 1)
                                            : QObject::tr("%1 (order %2)").arg(FromUtf8(order.shipToName)).arg(row + 1);
        return FromUtf8(index.column() == 0 ? order.poNumber : index.column() == 1 ? order.poDate : order.shipToName);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QObject::tr("PO Number") : section == 1 ? QObject::tr("PO Date") : QObject::tr("Ship-to");
    }

private:
    const std::vector<PurchaseOrder>& orders_;
    std::vector<bool> alike_;
};

// "the GE and IEA segments", "the IEA segment", "its SE segment".
QString SegmentsNamed(const QStringList& ids, const QString& article)
{
    QString names = ids.size() > 1 ? QStringList(ids.mid(0, ids.size() - 1)).join(QStringLiteral(", "))
                                         + QObject::tr(" and ") + ids.back()
                                   : ids.value(0);
    return ids.size() > 1 ? QObject::tr("%1 %2 segments").arg(article, names)
                          : QObject::tr("%1 %2 segment").arg(article, names);
}

// What is missing from an interchange that is not whole, and what to do.
QString CutShortText(const QString& fileName, const CutShort& cut)
{
    bool setCut = false;
    QStringList trailers;
    for (const std::string& id : cut.missing) {
        if (id == "SE")
            setCut = true;
        else if (!trailers.contains(FromUtf8(id)))
            trailers << FromUtf8(id);
    }
    QString what;
    if (cut.inOrder) {
        const OrderPlace& place = *cut.inOrder;
        const QString order = place.poNumber.empty()
                                  ? QObject::tr("the purchase order")
                                  : QObject::tr("the purchase order %1").arg(FromUtf8(place.poNumber));
        const QString part = place.inSummary ? QObject::tr("after its lines")
                             : place.line == 0
                                 ? QObject::tr("inside its header")
                                 : QObject::tr("inside %1")
                                       .arg(LineName({place.lineNumber, place.line, LineNotTaken::Reason::GridFull}));
        what = QObject::tr("%1 ends %2").arg(order, part);
        if (cut.unterminated)
            what += QObject::tr(", in a segment cut off before its terminator");
        if (setCut)
            what += QObject::tr(", without its SE segment");
        if (!trailers.isEmpty())
            what += QObject::tr(", and the file ends without %1").arg(SegmentsNamed(trailers, QObject::tr("the")));
    } else {
        QStringList parts;
        if (cut.unterminated)
            parts << QObject::tr("its last segment is cut off before its terminator");
        if (!trailers.isEmpty())
            parts << QObject::tr("the file ends without %1").arg(SegmentsNamed(trailers, QObject::tr("the")));
        what = parts.join(QObject::tr(", and "));
    }
    return QObject::tr("%1 is not complete: %2. The file may still be being written or was cut; open it again once it "
                       "is complete.")
        .arg(fileName, what);
}

// "CTT01 says 3 lines but 2 were read".
QString CountText(const CountDisagreement& count)
{
    const std::string& e = count.element;
    const bool one = count.said == "1";
    const QString unit = e == "CTT01"  ? (one ? QObject::tr("line") : QObject::tr("lines"))
                         : e == "SE01" ? (one ? QObject::tr("segment") : QObject::tr("segments"))
                         : e == "GE01" ? (one ? QObject::tr("transaction set") : QObject::tr("transaction sets"))
                                       : (one ? QObject::tr("functional group") : QObject::tr("functional groups"));
    const QString read
        = count.counted == 1 ? QObject::tr("1 was read") : QObject::tr("%1 were read").arg(count.counted);
    return QObject::tr("%1 says %2 %3 but %4").arg(FromUtf8(e), FromUtf8(count.said), unit, read);
}

} // namespace

OrderSource PurchaseOrderOpening::IdentityOf(const std::string& path)
{
    OrderSource source;
    struct stat file { };
    if (::stat(path.c_str(), &file) != 0)
        return source; // not known: the read that follows says why
    source.known = true;
    source.device = static_cast<std::uint64_t>(file.st_dev);
    source.inode = static_cast<std::uint64_t>(file.st_ino);
    source.size = static_cast<std::int64_t>(file.st_size);
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    source.modifiedNs = static_cast<std::int64_t>(file.st_mtim.tv_sec) * kNsPerSecond + file.st_mtim.tv_nsec;
    return source;
}

PurchaseOrderOpening::PurchaseOrderOpening(QWidget* window, std::size_t gridRows, Fill fill, Show show)
    : window_(window)
    , gridRows_(gridRows)
    , fill_(std::move(fill))
    , show_(std::move(show))
{
    // Ctrl+O is registered with the window's other keys (form/Shortcuts.cpp).
    // Every text box takes drops of text by itself and would insert a file's
    // URL; the filter takes file drops for the whole window before a box does.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // A disabled box receives no drag: Qt hands it on to the window.
    for (QLineEdit* box : window->findChildren<QLineEdit*>())
        box->installEventFilter(this);
}

void PurchaseOrderOpening::ShowMessage(MessageKind kind, const QString& text, const QString& informative,
                                       const QString& details)
{
    show_(kind, text, informative, details);
}

bool PurchaseOrderOpening::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    const QString path = DroppedFile(drop->mimeData());
    if (path.isEmpty())
        return QObject::eventFilter(watched, event);
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // Opened after the drop has returned, so the file manager is not kept
        // waiting while the clerk answers a question.
        QMetaObject::invokeMethod(
            this, [this, path] { Open(path); }, Qt::QueuedConnection);
    }
    return true;
}

void PurchaseOrderOpening::Choose()
{
    QFileDialog dialog(window_, tr("Open the buyer's purchase order"));
    dialog.setObjectName(QStringLiteral("dlgOpenPurchaseOrder"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({tr("X12 files (*.x12 *.edi)"), tr("All files (*)")});
    ShowFileDialogColumnsWhole(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    Open(dialog.selectedFiles().constFirst());
}

std::optional<std::size_t> PurchaseOrderOpening::Pick(const QString& fileName, const std::vector<PurchaseOrder>& orders)
{
    QDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("dlgPickPurchaseOrder"));
    dialog.setWindowTitle(QStringLiteral("Kestrane"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(
        tr("%1 holds %2 purchase orders. Pick the one to invoice:").arg(fileName).arg(orders.size()), &dialog);
    heading->setTextFormat(Qt::PlainText); // the file's name as it stands, never read as markup
    layout->addWidget(heading);
    auto* list = new QTreeView(&dialog);
    list->setObjectName(QStringLiteral("lstPurchaseOrders"));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setModel(new OrderList(orders, list));
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setCurrentIndex(list->model()->index(0, 0));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Invoice"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QTreeView::activated, &dialog, &QDialog::accept);
    dialog.resize(520, 300);
    if (dialog.exec() != QDialog::Accepted || !list->currentIndex().isValid())
        return std::nullopt;
    return static_cast<std::size_t>(list->currentIndex().row());
}

void PurchaseOrderOpening::Open(const QString& path)
{
    // Qt decodes a name that is not UTF-8 with U+FFFD in place of its bytes,
    // which cannot be turned back; a name may also hold U+FFFD itself.
    if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path)) {
        show_(MessageKind::Warning,
              tr("The name of the file cannot be read: %1 holds bytes that are not UTF-8 text (shown as %2), "
                 "so Kestrane cannot find the file by it. Rename the file, or give its name to kestrane on "
                 "the command line.\n\nThe invoice on the window is unchanged.")
                  .arg(path, QString(QChar::ReplacementCharacter)),
              {}, {});
        return;
    }
    OpenFile(QFile::encodeName(path).toStdString());
}

void PurchaseOrderOpening::OpenFile(const std::string& localPath)
{
    if (divert_ && divert_(localPath))
        return;
    // Decoded for messages only.
    const QString fileName = QFileInfo(QFile::decodeName(QByteArray::fromStdString(localPath))).fileName();
    const QString unchanged = tr("The invoice on the window is unchanged.");
    try {
        // Taken before the read, so a file replaced meanwhile counts as another order.
        OrderSource source = IdentityOf(localPath);
        const PurchaseOrderFile file = ListPurchaseOrders(localPath, gridRows_);
        const std::vector<PurchaseOrder>& orders = file.orders;
        if (orders.empty()) {
            QStringList held;
            for (const std::string& id : file.otherSets)
                held << FromUtf8(id);
            const QString holds = held.isEmpty() ? tr("It holds no transaction set at all.")
                                                 : tr("It holds transaction sets %1 only.").arg(held.join(", "));
            ShowMessage(MessageKind::Warning,
                        tr("%1 holds no purchase order (an X12 850). %2\n\nOpen the buyer's 850 purchase order "
                           "file. %3")
                            .arg(fileName, holds, unchanged));
            return;
        }
        // Decided before any pick list: an order read in part would be
        // invoiced in part.
        if (file.cut) {
            show_(MessageKind::Warning, tr("%1\n\n%2").arg(CutShortText(fileName, *file.cut), unchanged), {}, {});
            return;
        }
        // Told once the clerk is done with the file, whatever was picked (a
        // Cancel too) and with the partner chosen by then; not when a read failed.
        const auto told = qScopeGuard([this, &localPath, unwinding = std::uncaught_exceptions()] {
            if (received_ && std::uncaught_exceptions() == unwinding)
                received_(localPath);
        });
        std::size_t picked = 0;
        if (orders.size() > 1) {
            const std::optional<std::size_t> choice = Pick(fileName, orders);
            if (!choice)
                return;
            picked = *choice;
        }
        if (accept_ && !accept_(orders[picked]))
            return;
        const InvoiceFields invoice = ReadPurchaseOrder(localPath, file, picked, gridRows_);
        source.order = picked;
        source.fileName
            = orders.size() > 1 ? tr("%1 (order %2 of %3)").arg(fileName).arg(picked + 1).arg(orders.size()) : fileName;
        fill_(invoice, source);

        QStringList counts;
        for (const CountDisagreement& count : orders[picked].counts)
            counts << CountText(count);
        for (const CountDisagreement& count : file.envelopeCounts)
            counts << CountText(count);
        if (!counts.isEmpty())
            show_(MessageKind::Warning,
                  tr("%1 does not add up: %2, so lines of the order may be missing. Check the invoice against "
                     "the buyer's order before you send it.")
                      .arg(fileName, counts.join(QStringLiteral("; "))),
                  {}, {});

        // However long the order, the message stays a few lines: ranges and a
        // count, and every line in the details when it cannot name them all.
        const LineNames beyond = NamesOf(invoice.notTaken, LineNotTaken::Reason::GridFull);
        const LineNames noId = NamesOf(invoice.notTaken, LineNotTaken::Reason::NoProductId);
        QStringList notes;
        if (beyond.lines > 0)
            notes << tr("The invoice holds eight lines, so these lines of the purchase order were not taken: %1.")
                         .arg(beyond.Sentence());
        if (noId.lines > 0)
            notes << tr("These lines have no product id and were not taken: %1.").arg(noId.Sentence());
        QStringList details;
        if (invoice.notTakenUnlisted > 0)
            notes << tr("After these, %1 more lines were not taken either: the order holds too many to name them "
                        "all. The details list the first %2.")
                         .arg(Count(invoice.notTakenUnlisted), Count(invoice.notTaken.size()));
        else if (beyond.Cut() || noId.Cut())
            notes << tr("The details list every line not taken.");
        if (beyond.Cut() || noId.Cut()) {
            if (beyond.lines > 0)
                details << tr("Not taken, since the invoice holds eight lines:") + QLatin1Char('\n')
                               + beyond.names.join(QLatin1Char('\n'));
            if (noId.lines > 0)
                details << tr("Not taken, since they have no product id:") + QLatin1Char('\n')
                               + noId.names.join(QLatin1Char('\n'));
        }
        for (const LeftOut& left : invoice.leftOut)
            notes << LeftOutText(left);
        if (!notes.isEmpty())
            ShowMessage(MessageKind::Information, notes.join(QStringLiteral("\n\n")), {},
                        details.join(QStringLiteral("\n\n")));
    } catch (const edi::EdiError& e) {
        // The reader's message names the file and what is wrong with it.
        ShowMessage(MessageKind::Warning, tr("%1\n\n%2").arg(FromUtf8(e.what()), unchanged));
    } catch (const std::exception& e) {
        ShowMessage(
            MessageKind::Warning,
            tr("The purchase order %1 cannot be opened: %2\n\n%3").arg(fileName, FromUtf8(e.what()), unchanged));
    }
}

} // namespace kestrane
