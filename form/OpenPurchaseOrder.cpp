// Opening a buyer's purchase order: reading the file, picking one of its
// 850s and the messages about it.
#include "form/OpenPurchaseOrder.h"

#include "form/PurchaseOrder.h"

#include "edi/Text.h"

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
#include <QShortcut>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <system_error>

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
    auto* open = new QShortcut(QKeySequence::Open, window);
    connect(open, &QShortcut::activated, this, &PurchaseOrderOpening::Choose);

    // Every text box takes drops of text by itself and would insert a file's
    // URL; the filter takes file drops for the whole window before a box does.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // A disabled box receives no drag: Qt hands it on to the window.
    for (QLineEdit* box : window->findChildren<QLineEdit*>())
        box->installEventFilter(this);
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
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("lstPurchaseOrders"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({tr("PO Number"), tr("PO Date"), tr("Ship-to")});
    for (const PurchaseOrder& order : orders)
        new QTreeWidgetItem(list, {FromUtf8(order.poNumber), FromUtf8(order.poDate), FromUtf8(order.shipToName)});
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setCurrentItem(list->topLevelItem(0));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Invoice"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QTreeWidget::itemActivated, &dialog, &QDialog::accept);
    dialog.resize(520, 300);
    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr)
        return std::nullopt;
    return static_cast<std::size_t>(list->indexOfTopLevelItem(list->currentItem()));
}

void PurchaseOrderOpening::Open(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    const QString unchanged = tr("The invoice on the window is unchanged.");
    try {
        const std::string localPath = QFile::encodeName(path).toStdString();
        // Taken before the read, so a file replaced meanwhile counts as another order.
        OrderSource source = IdentityOf(localPath);
        const edi::X12File file = ReadPurchaseOrderFile(localPath);
        const std::vector<PurchaseOrder> orders = FindPurchaseOrders(file);
        if (orders.empty()) {
            std::set<std::string> sets;
            for (const edi::X12Segment& segment : file.segments)
                if (segment.id == "ST" && segment.elementCount > 0)
                    sets.insert(std::string(file.ElementsOf(segment)[0].value));
            QStringList held;
            for (const std::string& id : sets)
                held << FromUtf8(id);
            const QString holds = held.isEmpty() ? tr("It holds no transaction set at all.")
                                                 : tr("It holds transaction sets %1 only.").arg(held.join(", "));
            show_(MessageKind::Warning,
                  tr("%1 holds no purchase order (an X12 850). %2\n\nOpen the buyer's 850 purchase order "
                     "file. %3")
                      .arg(fileName, holds, unchanged),
                  {}, {});
            return;
        }
        std::size_t picked = 0;
        if (orders.size() > 1) {
            const std::optional<std::size_t> choice = Pick(fileName, orders);
            if (!choice)
                return;
            picked = *choice;
        }
        const InvoiceFields invoice = InvoiceFromPurchaseOrder(file, orders[picked], gridRows_);
        source.order = picked;
        source.fileName
            = orders.size() > 1 ? tr("%1 (order %2 of %3)").arg(fileName).arg(picked + 1).arg(orders.size()) : fileName;
        fill_(invoice, source);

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
        if (beyond.Cut() || noId.Cut()) {
            notes << tr("The details list every line not taken.");
            if (beyond.lines > 0)
                details << tr("Not taken, since the invoice holds eight lines:") + QLatin1Char('\n')
                               + beyond.names.join(QLatin1Char('\n'));
            if (noId.lines > 0)
                details << tr("Not taken, since they have no product id:") + QLatin1Char('\n')
                               + noId.names.join(QLatin1Char('\n'));
        }
        if (!notes.isEmpty())
            show_(MessageKind::Information, notes.join(QStringLiteral("\n\n")), {},
                  details.join(QStringLiteral("\n\n")));
    } catch (const edi::EdiError& e) {
        // The reader's message names the file and what is wrong with it.
        show_(MessageKind::Warning, tr("%1\n\n%2").arg(FromUtf8(e.what()), unchanged), {}, {});
    } catch (const std::exception& e) {
        show_(MessageKind::Warning,
              tr("The purchase order %1 cannot be opened: %2\n\n%3").arg(fileName, FromUtf8(e.what()), unchanged), {},
              {});
    }
}

} // namespace kestrane
