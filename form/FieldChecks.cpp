// The live checks of the fields against the elements they feed.
#include "form/FieldChecks.h"

#include "form/FieldMarker.h"
#include "form/FieldText.h"
#include "generate/Delimiters.h"
#include "generate/FieldConversion.h"

#include "edi/ElementCheck.h"
#include "edi/Guideline.h"

#include <QLineEdit>
#include <QObject>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kestrane {

FieldChecks::FieldChecks(BoxOf boxOf, std::int16_t gridRows)
    : boxOf_(std::move(boxOf))
    , gridRows_(gridRows)
{
    UseInvoiceDelimiters(delimiters_);
}

void FieldChecks::ForEachFedBox(const std::function<void(const MapRow&, QLineEdit*, std::int16_t)>& visit) const
{
    for (const MapRow& place : kInvoiceMap) {
        // A partner's own rows are checked with the file, before it is written.
        if (!place.FromField() || place.partnerOnly)
            continue;
        const bool grid = place.when == MapCondition::LineUsed;
        for (std::int16_t row = grid ? 0 : -1; row < (grid ? gridRows_ : 0); ++row)
            visit(place, boxOf_(place.value, row), row);
    }
}

void FieldChecks::Compile(const edi::Guideline* shipped, std::span<const edi::Guideline* const> partners)
{
    byField_.clear();
    std::vector<std::pair<const edi::Guideline*, bool>> guidelines{{shipped, false}};
    for (const edi::Guideline* guideline : partners)
        guidelines.emplace_back(guideline, true);
    for (const auto& [guideline, partner] : guidelines) {
        if (!guideline)
            continue;
        edi::RuleBook book(*guideline);
        const edi::SetRules* set = book.Set(kCheckedSet);
        if (!set)
            continue;
        // Every occurrence of a place has the same rules: a line item's rows
        // name the first IT1 loop, which holds for every used line. A field
        // that feeds two places is converted as the last of them says.
        ForEachFedBox([&, partner = partner](const MapRow& place, QLineEdit* box, std::int16_t row) {
            Check& check = byField_[box];
            check.source = place.source;
            check.lineUsed = row >= 0 ? boxOf_(kLineUsedField, row) : nullptr;
            const edi::SegmentRules* segment = book.AtPath(place.segment, *set);
            if (!segment || place.position < 1 || static_cast<std::size_t>(place.position) > segment->positions.size())
                return;
            Rule rule{segment->positions[static_cast<std::size_t>(place.position) - 1].element, partner};
            rule.element.name = box->accessibleName().toStdString();
            if (place.source == ValueSource::Cents)
                rule.element.name += " in cents";
            check.rules.push_back(std::move(rule));
        });
    }
}

void FieldChecks::Connect(QObject* context)
{
    // A field that feeds two elements is checked once a change.
    std::set<QLineEdit*> connected;
    ForEachFedBox([&](const MapRow&, QLineEdit* box, std::int16_t) {
        if (connected.insert(box).second)
            QObject::connect(box, &QLineEdit::textChanged, context, [this, box] { CheckField(box); });
    });
    for (std::int16_t row = 0; row < gridRows_; ++row)
        QObject::connect(boxOf_(kLineUsedField, row), &QLineEdit::textChanged, context, [this, row] { CheckRow(row); });
}

void FieldChecks::CheckAll()
{
    for (const auto& entry : byField_)
        CheckField(entry.first);
}

void FieldChecks::CheckRow(std::int16_t row)
{
    std::set<QLineEdit*> checked;
    for (const MapRow& place : kInvoiceMap)
        if (place.FromField() && place.when == MapCondition::LineUsed)
            if (QLineEdit* box = boxOf_(place.value, row); checked.insert(box).second)
                CheckField(box);
}

void FieldChecks::CheckField(QLineEdit* box)
{
    const auto found = byField_.find(box);
    if (found == byField_.end())
        return;
    const Check& check = found->second;
    if (check.lineUsed && !IsFilled(check.lineUsed->text().toStdString())) {
        MarkField(box, {}); // an unused row feeds nothing
        return;
    }
    MarkField(box, Problem(box, check));
}

QString FieldChecks::Problem(const QLineEdit* box, const Check& check) const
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
    if (const auto held = delimiters_.FindDelimiter(value))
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

} // namespace kestrane
