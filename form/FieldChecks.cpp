// The live checks of the fields against the elements they feed.
#include "form/FieldChecks.h"

#include "form/Delimiters.h"
#include "form/FieldMarker.h"
#include "form/FieldText.h"

#include "edi/ElementCheck.h"
#include "edi/ProgramFiles.h"

#include <QFile>
#include <QLineEdit>
#include <QStringList>

#include <optional>

namespace kestrane {

namespace {

constexpr const char* kCheckedSet = "810";

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

std::span<const frmKestrane::FieldChecks::Feed> frmKestrane::FieldChecks::Feeds()
{
    using enum Conversion;
    static constexpr Feed feeds[] = {
        {&frmKestrane::txtShippedDate, "BIG", 1, InvoiceDate},
        {&frmKestrane::txtInvoiceNo, "BIG", 2},
        {&frmKestrane::txtPONumber, "BIG", 4},
        {&frmKestrane::txtShipToName, "N1\\N1", 2},
        {&frmKestrane::txtShipToDUNS, "N1\\N1", 4},
        {&frmKestrane::txtShipToAddress, "N1\\N3", 1},
        {&frmKestrane::txtShipToCity, "N1\\N4", 1},
        {&frmKestrane::txtShipToState, "N1\\N4", 2},
        {&frmKestrane::txtShipToZip, "N1\\N4", 3},
        {&frmKestrane::txtBillToName, "N1(2)\\N1", 2},
        {&frmKestrane::txtBillToDUNS, "N1(2)\\N1", 4},
        {&frmKestrane::txtBillToAddress, "N1(2)\\N3", 1},
        {&frmKestrane::txtBillToCity, "N1(2)\\N4", 1},
        {&frmKestrane::txtBillToState, "N1(2)\\N4", 2},
        {&frmKestrane::txtBillToZip, "N1(2)\\N4", 3},
        {&frmKestrane::txtRemitToName, "N1(3)\\N1", 2},
        {&frmKestrane::txtRemitToID, "N1(3)\\N1", 4},
        {&frmKestrane::txtRemitToAddress, "N1(3)\\N3", 1},
        {&frmKestrane::txtRemitToCity, "N1(3)\\N4", 1},
        {&frmKestrane::txtRemitToState, "N1(3)\\N4", 2},
        {&frmKestrane::txtRemitToZip, "N1(3)\\N4", 3},
        {&frmKestrane::txtDiscountPerc, "ITD", 3},
        {&frmKestrane::txtDiscountDaysDue, "ITD", 5},
        {&frmKestrane::txtNetDays, "ITD", 7},
        {&frmKestrane::txtTermsDesc, "ITD", 12},
        {&frmKestrane::txtTotal, "TDS", 1, Cents},
        {&frmKestrane::txtRoutingDesc, "CAD", 5},
        {&frmKestrane::txtTotalShipped, "ISS\\ISS", 1},
    };
    return feeds;
}

std::span<const frmKestrane::FieldChecks::GridFeed> frmKestrane::FieldChecks::GridFeeds()
{
    static constexpr GridFeed feeds[] = {
        {&frmKestrane::txtQtyShipped, "IT1\\IT1", 2},       {&frmKestrane::txtUnit, "IT1\\IT1", 3},
        {&frmKestrane::txtUnitPrice, "IT1\\IT1", 4},        {&frmKestrane::txtEAN, "IT1\\IT1", 7},
        {&frmKestrane::txtDescription, "IT1\\PID\\PID", 5},
    };
    return feeds;
}

bool frmKestrane::UsePartnerGuideline(const QString& path)
{
    return UsePartnerGuidelineFile(LocalPath(path));
}

bool frmKestrane::UsePartnerGuidelineFile(const std::string& localPath)
{
    try {
        std::shared_ptr<const edi::Guideline> partner = edi::ReadGuideline(localPath);
        if (!partner->FindSet(kCheckedSet))
            throw edi::EdiError(localPath + " defines no 810 invoice");
        partnerGuideline_ = std::move(partner);
    } catch (const edi::EdiError& e) {
        ShowMessage(MessageKind::Warning,
                    tr("Kestrane cannot use the partner's guideline: %1\n\nThe invoice is checked against the shipped "
                       "guideline alone. To check it against the partner's too, start Kestrane again with a "
                       "readable 810 guideline.")
                        .arg(QString::fromStdString(e.what())));
        return false;
    }
    CompileFieldChecks();
    CheckAllFields();
    return true;
}

void frmKestrane::LoadCheckGuideline()
{
    // The guideline Generate reads, from the same place. One that cannot be
    // read leaves the fields unchecked; Generate says what is wrong with it.
    try {
        checkGuideline_ = edi::ReadGuideline(edi::FindShippedGuideline(LocalPath(programFolder_)).path.string());
    } catch (const edi::EdiError&) {
        checkGuideline_.reset();
    }
    CompileFieldChecks();
}

void frmKestrane::CompileFieldChecks()
{
    using Conversion = FieldChecks::Conversion;
    auto checks = std::make_unique<FieldChecks>();
    UseInvoiceDelimiters(checks->delimiters);
    const auto feed = [&](QLineEdit* box, std::int16_t row, Conversion conversion) -> FieldChecks::Check& {
        FieldChecks::Check& check = checks->byField[box];
        check.row = row;
        check.conversion = conversion;
        return check;
    };
    for (const auto& [guideline, partner] :
         {std::pair{checkGuideline_.get(), false}, std::pair{partnerGuideline_.get(), true}}) {
        if (!guideline)
            continue;
        edi::RuleBook book(*guideline);
        const edi::SetRules* set = book.Set(kCheckedSet);
        if (!set)
            continue;
        // A structured binding is captured by name: clang 14 cannot capture it by [&].
        const auto add
            = [&, partner = partner](FieldChecks::Check& check, const QLineEdit* box, const char* path, int position) {
                  const edi::SegmentRules* segment = book.AtPath(path, *set);
                  if (!segment || position < 1 || static_cast<std::size_t>(position) > segment->positions.size())
                      return;
                  FieldChecks::Rule rule{segment->positions[static_cast<std::size_t>(position) - 1].element, partner};
                  rule.element.name = box->accessibleName().toStdString();
                  if (check.conversion == Conversion::Cents)
                      rule.element.name += " in cents";
                  check.rules.push_back(std::move(rule));
              };
        for (const FieldChecks::Feed& f : FieldChecks::Feeds()) {
            QLineEdit* box = this->*f.field;
            add(feed(box, -1, f.conversion), box, f.path, f.position);
        }
        for (const FieldChecks::GridFeed& f : FieldChecks::GridFeeds())
            for (std::int16_t row = 0; row < kGridRows; ++row) {
                QLineEdit* box = (this->*f.column)[static_cast<std::size_t>(row)];
                add(feed(box, row, Conversion::None), box, f.path, f.position);
            }
    }
    checks_ = std::move(checks);
}

void frmKestrane::ConnectFieldChecks()
{
    for (const FieldChecks::Feed& f : FieldChecks::Feeds()) {
        QLineEdit* box = this->*f.field;
        connect(box, &QLineEdit::textChanged, this, [this, box] { CheckField(box); });
    }
    for (const FieldChecks::GridFeed& f : FieldChecks::GridFeeds())
        for (QLineEdit* box : this->*f.column)
            connect(box, &QLineEdit::textChanged, this, [this, box] { CheckField(box); });
    for (std::int16_t row = 0; row < kGridRows; ++row)
        connect(txtCatalogNo[static_cast<std::size_t>(row)], &QLineEdit::textChanged, this,
                [this, row] { CheckRow(row); });
}

void frmKestrane::CheckAllFields()
{
    for (const auto& entry : checks_->byField)
        CheckField(entry.first);
}

void frmKestrane::CheckRow(std::int16_t row)
{
    for (const FieldChecks::GridFeed& f : FieldChecks::GridFeeds())
        CheckField((this->*f.column)[static_cast<std::size_t>(row)]);
}

void frmKestrane::CheckField(QLineEdit* box)
{
    const auto found = checks_->byField.find(box);
    if (found == checks_->byField.end())
        return;
    const FieldChecks::Check& check = found->second;
    if (check.row >= 0 && !IsFilled(txtCatalogNo[static_cast<std::size_t>(check.row)]->text().toStdString())) {
        MarkField(box, {}); // an unused row feeds nothing
        return;
    }
    MarkField(box, checks_->Problem(box, check));
}

QString frmKestrane::FieldChecks::Problem(const QLineEdit* box, const Check& check) const
{
    if (check.rules.empty())
        return {};
    const QString name = box->accessibleName();
    const std::string text = box->text().toStdString();
    std::string value;
    switch (check.conversion) {
    case Conversion::None:
        value = text;
        break;
    case Conversion::InvoiceDate:
        if (auto date = DateToYYYYMMDD(text))
            value = std::move(*date);
        else
            return tr("%1 must be a month/day/year date with a four-digit year, for example 12/11/1997.").arg(name);
        break;
    case Conversion::Cents:
        if (text == kOverflowText)
            return tr("The invoice total is \"%1\", which cannot be sent as an amount; correct the quantities and "
                      "unit prices until it shows a number.")
                .arg(box->text());
        if (auto cents = TotalToCents(text))
            value = std::move(*cents);
        else
            return tr("The invoice total is too large to be sent as an amount in cents, which may have at most %1 "
                      "digits; correct the quantities and unit prices.")
                .arg(kMaxCentsDigits);
        break;
    }
    if (const auto held = delimiters.FindDelimiter(value))
        return tr("%1 contains %2; remove it.").arg(name, DelimiterInWords(*held));

    QStringList problems;
    QStringList partnerOnly;
    for (const Rule& rule : check.rules) {
        std::optional<std::string> problem = edi::CheckValue(value, rule.element);
        if (!problem)
            continue;
        const QString sentence = QString::fromStdString(*problem);
        if (!rule.partner)
            problems << sentence;
        else if (!problems.contains(sentence))
            partnerOnly << sentence;
    }
    for (const QString& sentence : partnerOnly)
        problems << tr("Partner's guideline: %1").arg(sentence);
    problems.removeDuplicates();
    return problems.join(QLatin1Char('\n'));
}

std::vector<QLineEdit*> frmKestrane::EnabledFeeders(QLineEdit* box) const
{
    if (box->isEnabled())
        return {box};
    std::vector<QLineEdit*> feeders;
    for (std::size_t r = 0; r < txtExtPrice.size(); ++r)
        if (box == txtTotal || box == txtExtPrice[r])
            feeders.insert(feeders.end(), {txtQty[r], txtUnitPrice[r]});
    return feeders;
}

} // namespace kestrane
