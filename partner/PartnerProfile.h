// A trading partner's profile: the envelope ids, the usage, the control
// number floor and the files, one QSettings ini file per partner in
// PartnersFolder()/<id>.ini.
//
// ReadPartnerProfile checks every value as it reads it, so a profile in hand
// is one the envelope can carry as it is; WritePartnerProfile checks the same
// before anything reaches the disk. A bad profile is a PartnerProfileError
// naming the file, each key that is wrong and what to write instead.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane::partner {

// ISA13 and GS06 run from 1 to this, then start again at 1.
inline constexpr std::uint32_t kLastControlNumber = 999999999;

enum class LineEnd { CrLf, Lf, None };

struct PartnerProfile {
    QString id; // the file's name without ".ini": IsPartnerId

    // [Partner]
    QString name;
    // [Interchange]
    QString senderQualifier;              // ISA05
    QString senderId;                     // ISA06, unpadded
    QString receiverQualifier;            // ISA07
    QString receiverId;                   // ISA08, unpadded
    QChar usage = QLatin1Char('T');       // ISA15
    bool acknowledgmentRequested = false; // ISA14
    std::uint32_t firstControlNumber = 1;
    // The last ISA13 used for this sender/receiver pair, copied here after
    // each number so that a new sent log starts above it; nullopt before the
    // first.
    std::optional<std::uint32_t> lastControlNumber;
    // [Group]
    QString groupSender;                        // GS02
    QString groupReceiver;                      // GS03
    QString version = QStringLiteral("004010"); // GS08
    // [Files], as written in the profile: see OutboundFolder and GuidelinePath.
    QString outbound;
    QString guideline;
    QString inbound; // see InboundFolder
    LineEnd lineEnd = LineEnd::CrLf;
    // [Acknowledgments]
    bool expect997 = false; // an interchange without a 997 after 24 hours is overdue
    bool send997 = true;    // a purchase order of the partner is answered with a 997
};

// One wrong key of a profile.
struct ProfileProblem {
    QString key;  // "Interchange/SenderId"; empty for the file as a whole
    QString text; // what is wrong and what to write, one sentence or two
};

// A profile that cannot be used. what() is one line per problem:
// "<file>: [Interchange] SenderId: <what is wrong>. <what to write>."
class PartnerProfileError : public std::runtime_error {
public:
    PartnerProfileError(QString file, std::vector<ProfileProblem> problems);
    const QString& file() const { return file_; }
    const std::vector<ProfileProblem>& problems() const { return problems_; }

private:
    QString file_;
    std::vector<ProfileProblem> problems_;
};

// Whether id can name a profile: 1 to 64 ASCII letters, digits and "-",
// the first not "-".
bool IsPartnerId(const QString& id);

// PartnersFolder()/<id>.ini; empty when the home is unknown.
QString PartnerProfilePath(const QString& id);

// The ids of the profiles in PartnersFolder(), sorted; empty when there is
// none or no such folder. Names that are no valid id are left out.
QStringList PartnerIds();

// Reads and checks the profile of id; PartnerProfileError for an unknown
// home, a bad id, a missing or unreadable file and every wrong, missing or
// unknown key.
PartnerProfile ReadPartnerProfile(const QString& id);

// Reads and checks the profile in file, whose name gives the id.
PartnerProfile ReadPartnerProfileFile(const QString& file);

// The problems of profile as ReadPartnerProfile would find them in its file;
// empty when it can be written and read back.
std::vector<ProfileProblem> CheckPartnerProfile(const PartnerProfile& profile);

// Writes profile to PartnerProfilePath(profile.id), creating the folders;
// values that hold commas are quoted and read back whole; the file's copy of
// the last control number is kept when it is higher. Throws
// PartnerProfileError when a value is wrong (nothing written) or the file
// cannot be written.
void WritePartnerProfile(const PartnerProfile& profile);

// The last control number recorded in the profile's file now (another
// program may have moved it since the profile was read); nullopt when none
// is. PartnerProfileError when the value is no control number.
std::optional<std::uint32_t> ReadLastControlNumber(const PartnerProfile& profile);

// Records number as the profile's last control number in its file (the
// other keys stay as they are); PartnerProfileError when it cannot be
// written.
void WriteLastControlNumber(const PartnerProfile& profile, std::uint32_t number);

// The partner's outbound folder: Outbound as written (relative to the
// profile's folder when relative), else <Documents>/Kestrane/<id>/outbound;
// empty when the default is asked for and the documents folder is unknown.
QString OutboundFolder(const PartnerProfile& profile);

// The folder the partner's acknowledgments arrive in: Inbound as written
// (relative to the profile's folder when relative), else
// <Documents>/Kestrane/<id>/inbound; empty when the default is asked for and
// the documents folder is unknown.
QString InboundFolder(const PartnerProfile& profile);

// The partner's guideline, relative paths taken from the profile's folder;
// empty when the profile names none.
QString GuidelinePath(const PartnerProfile& profile);

// The characters put after each segment terminator.
std::string LineEndText(LineEnd lineEnd);

} // namespace kestrane::partner
