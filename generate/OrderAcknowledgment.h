// The 997 that answers a buyer's purchase order file: for each functional
// group of 850s the partner sent, the syntax check's result
// (edi/GroupSyntax.h) built through the toolkit from the shipped 997
// guideline, checked against it, numbered from the sent log and placed in
// the partner's outbound folder as 997-<ISA13>.x12, once per group.
//
// Data flow: the order's file -> edi::CheckGroupSyntax -> the groups from
// the partner (ISA06 and GS02 its ReceiverId and ReceiverCode) that hold an
// 850 -> AcknowledgmentInterchange -> edi::Validate -> SentLog
// ReserveAcknowledgment -> WriteNewOutboundFile -> MarkWritten.
#pragma once

#include "edi/GroupSyntax.h"
#include "edi/Guideline.h"
#include "partner/PartnerProfile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kestrane {

// The 997 interchange answering group, as bytes: the envelope of the
// partner's invoices (our ids the sender, ISA09/ISA10 and GS04/GS05 from at,
// ISA14 0 since an acknowledgment is not acknowledged, ISA15 the order's
// when it is T or P, else the profile's, GS01 "FA"), ISA13 and
// GS06 controlNumber, ST02 "0001"; AK1, an AK2 loop per set whose ST01 and
// ST02 a 997 can name, AK9. Throws edi::EdiError when the toolkit refuses a
// value, or when the file does not pass the check against guideline, naming
// what it found.
std::string AcknowledgmentInterchange(const edi::GroupSyntax& group, const partner::PartnerProfile& profile,
                                      std::shared_ptr<const edi::Guideline> guideline, const QDateTime& at,
                                      std::uint32_t controlNumber);

// Whether the group came from profile's partner and holds a purchase order.
bool AnswersToPartner(const edi::GroupSyntax& group, const partner::PartnerProfile& profile);

struct AcknowledgmentsWritten {
    QStringList files; // the 997s written, in the order of their groups
    QString failure;   // why the rest were not, for the clerk; empty when nothing failed
};

// Answers the purchase order file at localPath (a whole interchange, as the
// window opened it) for profile, when its Send997 is 1: a 997 for each group
// from the partner not answered before, the guideline found as the 810's is
// (beside programFolder, else in ../share/kestrane). A group answered before
// writes none. Never throws: a failure stops there and is worded in failure.
AcknowledgmentsWritten AcknowledgePurchaseOrders(const std::string& localPath, const partner::PartnerProfile& profile,
                                                 const std::filesystem::path& programFolder, const QDateTime& at);

} // namespace kestrane
