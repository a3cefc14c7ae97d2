// The window's side of the sent log: the history of the invoices sent to
// the partner, and loading one of them back into the fields.
#include "form/frmKestrane.h"

#include "form/SentInvoicesDialog.h"
#include "generate/GenerateCommand.h"
#include "partner/SentLog.h"

#include <QLineEdit>
#include <QPushButton>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

namespace {

// A field's name as the log keeps it, "txtQty(3)", split into its box's name
// and grid row (-1 outside the grid); a name that fits no box gives an empty one.
std::pair<std::string, std::int16_t> BoxOf(const QString& logged)
{
    std::string name = logged.toStdString();
    if (!name.ends_with(')'))
        return {name, -1};
    const std::size_t open = name.find('(');
    if (open == std::string::npos)
        return {{}, -1};
    std::int16_t row = -1;
    const char* first = name.data() + open + 1;
    const char* last = name.data() + name.size() - 1;
    if (first == last || std::from_chars(first, last, row).ptr != last || row < 0)
        return {{}, -1};
    name.resize(open);
    return {name, row};
}

} // namespace

void frmKestrane::LoadSentInvoice(const partner::SentInterchange& sent)
{
    NewInvoice();
    // The origins are recorded once every text stands: each write clears its box's.
    std::vector<std::pair<const QLineEdit*, FieldOrigin>> origins;
    for (const partner::SentField& field : sent.fields) {
        const auto [name, row] = BoxOf(field.name);
        QLineEdit* box = name.empty() ? nullptr : MapField(name, row);
        // A computed box is the window's own sum of what is loaded; a name no
        // box has (a field of another release) is passed over.
        if (box == nullptr || !box->isEnabled())
            continue;
        box->setText(field.text);
        box->setCursorPosition(0);
        FieldOrigin origin = ReadOriginText(field.origin);
        if (!origin.qualifier.empty() || !origin.lineNumber.empty())
            origins.emplace_back(box, std::move(origin));
    }
    for (auto& [box, origin] : origins)
        origins_[box] = std::move(origin);
    cmdGenerate->setEnabled(true);
    txtInvoiceNo->setFocus();
}

void frmKestrane::ShowSentInvoices()
{
    // The sample envelope is never logged: the history is a partner's.
    if (!partner_) {
        ShowMessage(MessageKind::Information,
                    tr("No trading partner is chosen, and the invoices sent are kept for each partner."),
                    tr("Press Ctrl+T to choose the partner, then Ctrl+H for the invoices sent to it."));
        return;
    }
    std::vector<SentEntry> entries;
    try {
        entries = ReadSentEntries(*partner_, generate_->Now());
    } catch (const std::exception& e) {
        ShowMessage(
            MessageKind::Warning,
            tr("Kestrane cannot read the sent log, so the invoices sent to %1 cannot be shown.").arg(partner_->name),
            QString::fromStdString(e.what()));
        return;
    }
    SentInvoicesDialog dialog(partner_->name, std::move(entries), this);
    if (dialog.exec() == QDialog::Accepted && dialog.Chosen() != nullptr)
        LoadSentInvoice(*dialog.Chosen());
}

} // namespace kestrane
