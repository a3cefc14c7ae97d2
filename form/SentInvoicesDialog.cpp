// The "Sent invoices" dialog and the log's rows it lists.
#include "form/SentInvoicesDialog.h"

#include "form/FieldMarker.h"
#include "partner/SentReport.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStringList>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kestrane {

namespace {

// Reads a partner's interchanges from the sent log, pairs each with its status and answers, and
// lists them newest first so that one can be opened. ReadSentEntries does all the reading; the
// constructor takes its result by move, and entries_ does not change after that. Each row of the
// model carries its index into entries_, so filtering cannot mix up the entries. Current turns the
// selected row into that index, Open keeps it in chosen_ and accepts, and Chosen then points into
// entries_.
constexpr int kEntryRole = Qt::UserRole; // the entry's index, on the first column
constexpr int kTotalColumn = 4;
constexpr int kStatusColumn = 5;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");

// Gives the free functions here, such as ReadSentEntries, the dialog's translation context. Inside
// the class, its own tr is found first.
QString tr(const char* text)
{
    return SentInvoicesDialog::tr(text);
}

} // namespace

// Builds one entry per interchange of the profile. When there is no log to open, the result is
// empty rather than an error.
std::vector<SentEntry> ReadSentEntries(const partner::PartnerProfile& profile, const QDateTime& now,
                                       const QString& path)
{
    std::vector<SentEntry> entries;
    std::vector<partner::SentInterchange> sent;
    std::vector<partner::AcknowledgmentRecord> records;
    {
        // Read and let go at once: the dialog stays open while others write.
        const std::optional<partner::SentLog> log = partner::SentLog::OpenToRead(path);
        if (!log)
            return entries;
        sent = log->Interchanges(profile.id);
        // Asked for without a partner: the loop below picks out each interchange's answers by row
        // number.
        records = log->Acknowledgments();
    }
    for (partner::SentInterchange& row : sent) {
        const partner::SentStatus status = partner::StatusOf(row, records, profile.expect997, now);
        QStringList answers;
        for (const partner::AcknowledgmentRecord& record : records) {
            if (record.interchangeRow != row.row)
                continue;
            // An answer with no ST02 is named by its kind alone. Kind "997" with ST02 "0001"
            // becomes "997, set 0001".
            const QString what = record.st02.isEmpty() ? record.kind : tr("%1, set %2").arg(record.kind, record.st02);
            answers << tr("%1 received %2: %3")
                               .arg(what, record.receivedAt.toLocalTime().toString(kTimeFormat),
                                    partner::AckStatusText(record.status))
                           + QLatin1Char('\n') + record.reasons;
        }
        // The row is moved from only here, after its status and answers have been worked out from
        // it.
        entries.push_back({std::move(row), status, answers.join(QStringLiteral("\n\n"))});
    }
    // The log's order (oldest first) breaks ties: the later row is the newer.
    std::reverse(entries.begin(), entries.end());
    // The sort must be stable, or the reversal above would be lost. Rows logged 1, 2, 3 and
    // pressed at 10:00, 10:00 and 10:05 are reversed to 3, 2, 1, and the sort leaves them so: 3 is
    // the newest, and 2 stays ahead of 1.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SentEntry& a, const SentEntry& b) { return a.sent.pressedAt > b.sent.pressedAt; });
    return entries;
}

// Builds the widgets first, then the connections, then calls FollowFilter once, which needs the
// list, the label and the Open button to exist.
SentInvoicesDialog::SentInvoicesDialog(const QString& partnerName, std::vector<SentEntry> entries, QWidget* parent)
    : QDialog(parent)
    , entries_(std::move(entries))
{
    setObjectName(QStringLiteral("dlgSentInvoices"));
    setWindowTitle(tr("Sent invoices - %1").arg(partnerName));
    auto* layout = new QVBoxLayout(this);

    auto* filterRow = new QHBoxLayout;
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("txtFilter"));
    filter_->setPlaceholderText(tr("Any text of the rows: an invoice or PO number, a date, a status"));
    filter_->setClearButtonEnabled(true);
    auto* filterLabel = new QLabel(tr("&Filter:"), this);
    filterLabel->setBuddy(filter_);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter_, 1);
    layout->addLayout(filterRow);

    model_ = new QStandardItemModel(0, 6, this);
    model_->setHorizontalHeaderLabels(
        {tr("Sent"), tr("Interchange"), tr("Invoice No"), tr("PO Number"), tr("Total"), tr("Status")});
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const partner::SentInterchange& sent = entries_[i].sent;
        QList<QStandardItem*> row;
        // The order of these texts must match the header labels above and the constants
        // kTotalColumn (4) and kStatusColumn (5), which count from 0.
        for (const QString& text :
             {sent.pressedAt.toLocalTime().toString(kTimeFormat), sent.isa13, sent.big02, sent.big04,
              partner::SentTotalText(sent.tds01), partner::SentStatusText(entries_[i].status)}) {
            auto* item = new QStandardItem(text);
            item->setEditable(false);
            row.append(item);
        }
        // The index goes with the row because a row's number in the filtered list is not its place
        // in entries_.
        row[0]->setData(static_cast<qulonglong>(i), kEntryRole);
        row[kTotalColumn]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Shown as plain text: the reasons quote what the partner sent.
        if (!entries_[i].answers.isEmpty())
            row[kStatusColumn]->setToolTip(PlainToolTip(entries_[i].answers));
        model_->appendRow(row);
    }
    shown_ = new QSortFilterProxyModel(this);
    shown_->setSourceModel(model_);
    shown_->setFilterKeyColumn(-1); // every column
    shown_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("lstSentInvoices"));
    list_->setModel(shown_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(true);
    layout->addWidget(list_, 1);

    empty_ = new QLabel(this);
    empty_->setObjectName(QStringLiteral("lblEmpty"));
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    layout->addWidget(empty_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    open_ = buttons->addButton(tr("&Open"), QDialogButtonBox::AcceptRole);
    open_->setObjectName(QStringLiteral("cmdOpen"));
    open_->setDefault(true);
    layout->addWidget(buttons);

    // The text is matched as typed, not as a pattern, so a "." or "*" finds only itself.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        shown_->setFilterFixedString(text);
        FollowFilter();
    });
    // Open is connected to the button itself, not to the box's accepted signal, so that chosen_ is
    // set before the dialog is accepted.
    connect(open_, &QPushButton::clicked, this, &SentInvoicesDialog::Open);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Double-click and Enter on a row.
    connect(list_, &QAbstractItemView::activated, this, &SentInvoicesDialog::Open);
    // Must come after setModel, which gives the view a new selection model; a connection made to
    // an earlier one would not follow this list.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { open_->setEnabled(Current().has_value()); });

    FollowFilter();
    filter_->setFocus();
    resize(640, 360);
}

std::optional<std::size_t> SentInvoicesDialog::Current() const
{
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    // The current cell may be in any column, but only the first holds the index. The row is
    // therefore taken at column 0 and mapped from the filtered list to the model.
    const QModelIndex first = shown_->mapToSource(shown_->index(current.row(), 0));
    return static_cast<std::size_t>(model_->data(first, kEntryRole).toULongLong());
}

// Runs after each change of the filter and once at the start. The selection is settled before Open
// is enabled or disabled by it.
void SentInvoicesDialog::FollowFilter()
{
    // Selects the first row only when none is current, so a row that still passes the filter stays
    // selected.
    if (shown_->rowCount() > 0 && !list_->currentIndex().isValid())
        list_->setCurrentIndex(shown_->index(0, 0));
    // With rows on show neither text is set: the label is hidden then, and what it last said does
    // not matter.
    if (entries_.empty())
        empty_->setText(tr("No invoice was sent to this partner yet: the invoices Generate sends are listed here."));
    else if (shown_->rowCount() == 0)
        empty_->setText(tr("No invoice holds \"%1\". Change the filter, or clear it to see all %2 invoices.")
                            .arg(filter_->text())
                            .arg(entries_.size()));
    empty_->setVisible(shown_->rowCount() == 0);
    open_->setEnabled(Current().has_value());
}

// Reached from the button and from a row's activation. Without a current row the dialog stays open
// and chosen_ is untouched.
void SentInvoicesDialog::Open()
{
    const std::optional<std::size_t> current = Current();
    if (!current)
        return;
    chosen_ = current;
    accept();
}

// The pointer goes into entries_, so it holds only as long as the dialog does. After Close it is
// null, since only Open sets chosen_.
const partner::SentInterchange* SentInvoicesDialog::Chosen() const
{
    return chosen_ ? &entries_[*chosen_].sent : nullptr;
}

} // namespace kestrane
