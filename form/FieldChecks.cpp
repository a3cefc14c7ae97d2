// The live checks of the fields against the elements they feed.
#include "form/FieldChecks.h"

#include "form/FieldMarker.h"
#include "form/FieldText.h"
#include "generate/Delimiters.h"
#include "generate/FieldConversion.h"

#include "edi/ElementCheck.h"
#include "edi/ProgramFiles.h"

#include <QFile>
#include <QLineEdit>
#include <QStringList>

#include <optional>
#include <set>

namespace kestrane {

namespace {

constexpr const char* kCheckedSet = "810";

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

bool frmKestrane::UsePartnerGuideline(const QString& path)
{
    try {
        std::shared_ptr<const edi::Guideline> partner = edi::ReadGuideline(LocalPath(path));
        if (!partner->FindSet(kCheckedSet))
            throw edi::EdiError(LocalPath(path) + " defines no 810 invoice");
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
    auto checks = std::make_unique<FieldChecks>();
    UseInvoiceDelimiters(checks->delimiters);
    for (const auto& [guideline, partner] :
         {std::pair{checkGuideline_.get(), false}, std::pair{partnerGuideline_.get(), true}}) {
        if (!guideline)
            continue;
        edi::RuleBook book(*guideline);
        const edi::SetRules* set = book.Set(kCheckedSet);
        if (!set)
            continue;
        // Every occurrence of a place has the same rules: a line item's rows
        // name the first IT1 loop, which holds for every used line.
        for (const MapRow& place : kInvoiceMap) {
            if (!place.FromField())
                continue;
            const edi::SegmentRules* segment = book.AtPath(place.segment, *set);
            const bool known = segment && place.position >= 1
                               && static_cast<std::size_t>(place.position) <= segment->positions.size();
            const bool grid = place.when == MapCondition::LineUsed;
            for (std::int16_t row = grid ? 0 : -1; row < (grid ? kGridRows : 0); ++row) {
                QLineEdit* box = MapField(place.value, row);
                FieldChecks::Check& check = checks->byField[box];
                check.row = row;
                check.source = place.source;
                if (!known)
                    continue;
                FieldChecks::Rule rule{segment->positions[static_cast<std::size_t>(place.position) - 1].element,
                                       partner};
                rule.element.name = box->accessibleName().toStdString();
                if (place.source == ValueSource::Cents)
                    rule.element.name += " in cents";
                check.rules.push_back(std::move(rule));
            }
        }
    }
    checks_ = std::move(checks);
}

void frmKestrane::ConnectFieldChecks()
{
    // A field that feeds two elements is checked once a change.
    std::set<QLineEdit*> connected;
    for (const MapRow& place : kInvoiceMap) {
        if (!place.FromField())
            continue;
        const bool grid = place.when == MapCondition::LineUsed;
        for (std::int16_t row = grid ? 0 : -1; row < (grid ? kGridRows : 0); ++row) {
            QLineEdit* box = MapField(place.value, row);
            if (connected.insert(box).second)
                connect(box, &QLineEdit::textChanged, this, [this, box] { CheckField(box); });
        }
    }
    for (std::int16_t row = 0; row < kGridRows; ++row)
        connect(MapField(kLineUsedField, row), &QLineEdit::textChanged, this, [this, row] { CheckRow(row); });
}

void frmKestrane::CheckAllFields()
{
    for (const auto& entry : checks_->byField)
        CheckField(entry.first);
}

void frmKestrane::CheckRow(std::int16_t row)
{
    std::set<QLineEdit*> checked;
    for (const MapRow& place : kInvoiceMap)
        if (place.FromField() && place.when == MapCondition::LineUsed)
            if (QLineEdit* box = MapField(place.value, row); checked.insert(box).second)
                CheckField(box);
}

void frmKestrane::CheckField(QLineEdit* box)
{
    const auto found = checks_->byField.find(box);
    if (found == checks_->byField.end())
        return;
    const FieldChecks::Check& check = found->second;
    if (check.row >= 0 && !IsFilled(MapField(kLineUsedField, check.row)->text().toStdString())) {
        MarkField(box, {}); // an unused row feeds nothing
        return;
    }
    MarkField(box, checks_->Problem(box, check));
}

QString frmKestrane::FieldChecks::Problem(const QLineEdit* box, const Check& check) const
{
    if (check.rules.empty())
        return {};
    // A count of units goes in as typed: its element's rules say what is
    // wrong with it; Generate alone refuses the word an overflow shows.
    const QString name = box->accessibleName();
    const ValueSource source = check.source == ValueSource::Units ? ValueSource::Field : check.source;
    ConvertedText converted = ConvertFieldText(source, name, box->text());
    if (!converted.value)
        return converted.marker;
    const std::string value = std::move(*converted.value);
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
