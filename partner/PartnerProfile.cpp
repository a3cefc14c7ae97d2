// Reading, checking and writing partner profiles.
#include "partner/PartnerProfile.h"

#include "partner/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

namespace kestrane::partner {

namespace {

// The interchange id qualifiers of the 004010 code list I05 (ISA05, ISA07).
constexpr std::array<const char*, 38> kQualifiers = {
    "01", "02", "03", "04", "08", "09", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22",
    "23", "24", "25", "26", "27", "28", "29", "30", "31", "32", "33", "34", "35", "36", "37", "AM", "NR", "SN", "ZZ",
};

// The match is exact: "zz", "1" or " ZZ" is refused, since text is compared as it stands, without
// trimming or a change of case.
bool IsQualifier(const QString& text)
{
    return std::any_of(kQualifiers.begin(), kQualifiers.end(),
                       [&](const char* code) { return text == QLatin1String(code); });
}

// The X12 basic character set less the delimiters Kestrane writes with
// ("*" between elements; "~" and ">" are outside the basic set anyway).
bool IsBasicCharacter(QChar c)
{
    // The ranges are spelled out because QChar::isUpper and isDigit also accept letters and digits
    // outside ASCII, such as "É", which the basic set does not have.
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    // The list begins with a space, so a space counts as basic here. Callers that want none must
    // test for it themselves: IdFault does at both ends of an id, Group/Version at every place.
    return QStringView(u" !\"&'()+,-./:;?=").contains(c);
}

// Whether folder is the profile's outbound folder: the same folder through
// links when both exist, else the same path once cleaned.
bool IsOutboundFolder(const PartnerProfile& profile, const QString& folder)
{
    // OutboundFolder fills in the default when the profile names no folder, so an inbound folder
    // that happens to be the default outbound one is caught too.
    const QString outbound = OutboundFolder(profile);
    // An unknown folder is an empty string. Two of them must not count as the same folder, or a
    // profile would be refused just because the home is unknown.
    if (folder.isEmpty() || outbound.isEmpty())
        return false;
    // canonicalFilePath resolves symbolic links and gives an empty string for a path that does not
    // exist.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString canonicalOutbound = QFileInfo(outbound).canonicalFilePath();
    if (!canonical.isEmpty() && !canonicalOutbound.isEmpty())
        return canonical == canonicalOutbound;
    // Reached when at least one of the two does not exist yet, so only the spelling can be
    // compared: "/data/in/../out" and "/data/out" are the same here, but a link is not followed.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
           == QDir::cleanPath(QFileInfo(outbound).absoluteFilePath());
}

const QString kIdAdvice = QStringLiteral("capital letters, digits, spaces and ! \" & ' ( ) + , - . / : ; ? =");

// The first fault of an id that must be a run of basic characters of the
// given length, or an empty string.
QString IdFault(const QString& value, int minLength, int maxLength, const QString& element)
{
    // Built first because each fault below ends with it. For GS02 it begins "Write 2 to 15 of
    // capital letters, digits, ..." and ends with "(GS02).".
    const QString advice
        = QStringLiteral("Write %1 to %2 of %3 (%4).").arg(minLength).arg(maxLength).arg(kIdAdvice, element);
    // With a minimum of 2, "A" gives "has 1 character" and "" gives "has 0 characters". As the
    // callers pass a minimum of 1 or 2, an empty value never gets past this test.
    if (value.size() < minLength || value.size() > maxLength)
        return QStringLiteral("\"%1\" has %2 character%3. %4")
            .arg(value)
            .arg(value.size())
            .arg(value.size() == 1 ? QString() : QStringLiteral("s"), advice);
    // Only the first character outside the set is reported. The two special cases say why it is
    // refused; the last message covers the rest, such as "#" or "é".
    for (const QChar c : value) {
        if (IsBasicCharacter(c))
            continue;
        if (c.isLower())
            return QStringLiteral("\"%1\" holds the small letter \"%2\"; X12 ids are written in capitals. %3")
                .arg(value, c, advice);
        if (c == QLatin1Char('*') || c == QLatin1Char('~') || c == QLatin1Char('>'))
            return QStringLiteral("\"%1\" holds \"%2\", which separates the parts of the file. %3")
                .arg(value, c, advice);
        return QStringLiteral("\"%1\" holds \"%2\", which is not in the X12 basic character set. %3")
            .arg(value, c, advice);
    }
    // front() and back() need a value that is not empty, which the length test has ensured. A
    // space inside, as in "ACME AP", is allowed.
    if (value.front() == QLatin1Char(' ') || value.back() == QLatin1Char(' '))
        return QStringLiteral("\"%1\" starts or ends with a space, which the receiver cannot tell from padding. %2")
            .arg(value, advice);
    return {};
}

// The number from 1 to kLastControlNumber that value spells in decimal digits, or nullopt. Leading
// zeros are accepted, so "000000042" gives 42; a sign, a blank or a tenth digit is not.
std::optional<std::uint32_t> ControlNumber(const QString& value)
{
    // Nine digits make at most 999999999, which fits in 32 bits, so the conversion below cannot
    // overflow and its result needs no check.
    if (value.isEmpty() || value.size() > 9)
        return std::nullopt;
    std::uint32_t number = 0;
    const QByteArray digits = value.toLatin1();
    // Every character is checked before the conversion because from_chars stops at the first one
    // that is no digit and would read "12A" as 12.
    for (const char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits alone can still spell zero, as "000" does, and zero is no control number.
    if (number < 1 || number > kLastControlNumber)
        return std::nullopt;
    return number;
}

// Whether value holds a character of Unicode's control category: a tab, a line feed or a carriage
// return, but also U+007F to U+009F. Ordinary spaces pass.
bool HasControlCharacter(const QString& value)
{
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The names serve both ways: Files/LineEnd compares the text it reads with them and writes them
// back, so a name changed here changes which profiles can be read.
QString LineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf:
        return QStringLiteral("crlf");
    case LineEnd::Lf:
        return QStringLiteral("lf");
    case LineEnd::None:
        return QStringLiteral("none");
    }
    // Reached only by a value other than the three cases. The empty name matches none of them, so
    // CheckPartnerProfile reports such a value instead of letting it be written.
    return {};
}

// One key of the profile: where it is, whether a profile must have it, how
// its text is checked and taken into the profile, and how it is written.
struct Key {
    // The part before the slash is the ini section, the rest the key's name. TakeKeys matches the
    // whole path with regard to case, and the messages split it at the slash.
    const char* path; // "Group/Key"
    // A line to add when the key is missing; nullptr for a key with a default.
    const char* example;
    // Takes text into profile, or says what is wrong with it and what to write.
    std::function<QString(const QString& text, PartnerProfile& profile)> take;
    // The text to write; nullopt for a key left out.
    std::function<std::optional<QString>(const PartnerProfile& profile)> give;
};

// TakeSwitch puts this advice after the text it refuses, so it has to read as a sentence of its
// own.
constexpr const char* kExpect997Advice = "Write 1 when the partner answers every interchange with a 997, so that "
                                         "one that has none after 24 hours shows as overdue, else 0.";
constexpr const char* kSend997Advice = "Write 1 to answer each purchase order of the partner with a 997, 0 when the "
                                       "partner wants none.";

// A key of 0 or 1.
QString TakeSwitch(const QString& text, bool& value, const char* advice)
{
    // Only the two exact texts pass: "true", "01" and an empty value are refused, and value then
    // keeps what it had.
    if (text != QLatin1String("0") && text != QLatin1String("1"))
        return QStringLiteral("\"%1\" is neither 0 nor 1. %2").arg(text, QLatin1String(advice));
    value = text == QLatin1String("1");
    return QString();
}

// The inverse of TakeSwitch: what it returns is accepted there and gives the same bool again.
QString SwitchText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The one table of the profile's keys. TakeKeys reads by it, CheckPartnerProfile checks by it and
// WritePartnerProfile writes by it, so a key added here takes part in all three, and a key not
// listed is refused on reading. The order matters: Files/Outbound must stand before Files/Inbound,
// whose check needs the outbound folder already taken. Each give must return a text that its take
// accepts for every valid value.
const std::vector<Key>& Keys()
{
    // Built once, at the first call, and shared from then on. The functions in it keep no state;
    // everything they change is in the profile passed to them.
    static const std::vector<Key> keys = {
        {"Partner/Name", "Name=ACME Retail Corp.",
         [](const QString& text, PartnerProfile& p) {
             // Trimming serves only to find a name made of blanks; the name is stored with the
             // spaces it has. An empty name fails the same test.
             if (text.trimmed().isEmpty() || text.size() > 80 || HasControlCharacter(text))
                 return QStringLiteral("Write the partner's name as the clerk should see it, 1 to 80 characters on "
                                       "one line (Name=ACME Retail Corp.).");
             p.name = text;
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(p.name); }},
        {"Interchange/SenderQualifier", "SenderQualifier=ZZ",
         [](const QString& text, PartnerProfile& p) {
             if (!IsQualifier(text))
                 return QStringLiteral("\"%1\" is not an interchange id qualifier of X12 004010 (ISA05). Write the "
                                       "one the partner gave, such as ZZ (mutually defined), 01 (D-U-N-S) or 12 "
                                       "(telephone).")
                     .arg(text);
             p.senderQualifier = text;
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(p.senderQualifier); }},
        {"Interchange/SenderId", "SenderId=SUPPLIER01",
         [](const QString& text, PartnerProfile& p) {
             // An interchange id may be a single character, while the group codes further down
             // need at least two.
             const QString fault = IdFault(text, 1, 15, QStringLiteral("ISA06"));
             // On a fault the field keeps its earlier value. Nobody gets to use it, as
             // ReadPartnerProfileFile throws once any key has a problem.
             if (fault.isEmpty())
                 p.senderId = text;
             return fault;
         },
         [](const PartnerProfile& p) { return std::optional(p.senderId); }},
        {"Interchange/ReceiverQualifier", "ReceiverQualifier=01",
         [](const QString& text, PartnerProfile& p) {
             if (!IsQualifier(text))
                 return QStringLiteral("\"%1\" is not an interchange id qualifier of X12 004010 (ISA07). Write the "
                                       "one the partner gave, such as ZZ (mutually defined), 01 (D-U-N-S) or 12 "
                                       "(telephone).")
                     .arg(text);
             p.receiverQualifier = text;
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(p.receiverQualifier); }},
        {"Interchange/ReceiverId", "ReceiverId=123456789",
         [](const QString& text, PartnerProfile& p) {
             const QString fault = IdFault(text, 1, 15, QStringLiteral("ISA08"));
             if (fault.isEmpty())
                 p.receiverId = text;
             return fault;
         },
         [](const PartnerProfile& p) { return std::optional(p.receiverId); }},
        {"Interchange/Usage", nullptr,
         [](const QString& text, PartnerProfile& p) {
             if (text != QLatin1String("T") && text != QLatin1String("P"))
                 return QStringLiteral("\"%1\" is no usage (ISA15). Write T while the partner tests, P once the "
                                       "partner says production.")
                     .arg(text);
             // The comparison above leaves exactly one character in text, so front() is the whole
             // value.
             p.usage = text.front();
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(QString(p.usage)); }},
        {"Interchange/AcknowledgmentRequested", nullptr,
         [](const QString& text, PartnerProfile& p) {
             if (text != QLatin1String("0") && text != QLatin1String("1"))
                 return QStringLiteral("\"%1\" is neither 0 nor 1 (ISA14). Write 1 when the partner sends an "
                                       "interchange acknowledgment, else 0.")
                     .arg(text);
             p.acknowledgmentRequested = text == QLatin1String("1");
             return QString();
         },
         [](const PartnerProfile& p) {
             return std::optional(p.acknowledgmentRequested ? QStringLiteral("1") : QStringLiteral("0"));
         }},
        {"Interchange/FirstControlNumber", nullptr,
         [](const QString& text, PartnerProfile& p) {
             const auto number = ControlNumber(text);
             if (!number)
                 return QStringLiteral("\"%1\" is no control number. Write the lowest interchange number to use, "
                                       "a whole number from 1 to 999999999 (1 unless another program sent before).")
                     .arg(text);
             p.firstControlNumber = *number;
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(QString::number(p.firstControlNumber)); }},
        {"Interchange/LastControlNumber", nullptr,
         [](const QString& text, PartnerProfile& p) {
             // An empty value means that no number has been used yet, the same as a missing line.
             // Resetting the optional keeps it apart from any real number.
             if (text.isEmpty()) {
                 p.lastControlNumber.reset();
                 return QString();
             }
             const auto number = ControlNumber(text);
             if (!number)
                 return QStringLiteral("\"%1\" is no control number. Kestrane keeps here the last interchange number "
                                       "it used. Write that number (1 to 999999999) or remove the line.")
                     .arg(text);
             p.lastControlNumber = *number;
             return QString();
         },
         [](const PartnerProfile& p) {
             // With nullopt the key is left out of the file, so a profile that has used no number
             // is written without the line and reads back the same.
             return p.lastControlNumber ? std::optional(QString::number(*p.lastControlNumber)) : std::nullopt;
         }},
        {"Group/SenderCode", "SenderCode=SUPPLIER01",
         [](const QString& text, PartnerProfile& p) {
             // The minimum is 2 here, so "A", which would do as an ISA06, is refused as a GS02.
             const QString fault = IdFault(text, 2, 15, QStringLiteral("GS02"));
             if (fault.isEmpty())
                 p.groupSender = text;
             return fault;
         },
         [](const PartnerProfile& p) { return std::optional(p.groupSender); }},
        {"Group/ReceiverCode", "ReceiverCode=ACMEAP",
         [](const QString& text, PartnerProfile& p) {
             const QString fault = IdFault(text, 2, 15, QStringLiteral("GS03"));
             if (fault.isEmpty())
                 p.groupReceiver = text;
             return fault;
         },
         [](const PartnerProfile& p) { return std::optional(p.groupReceiver); }},
        {"Group/Version", nullptr,
         [](const QString& text, PartnerProfile& p) {
             // True for an empty text as well; the prefix test below refuses that one. A space is
             // basic but has no place in a version.
             const bool basic = std::all_of(text.begin(), text.end(),
                                            [](QChar c) { return IsBasicCharacter(c) && c != QLatin1Char(' '); });
             // "004010" and "004010VICS" (10 characters) pass. "005010" fails on the prefix,
             // "004010vics" on its small letters and anything beyond 12 characters on its length.
             if (!text.startsWith(QLatin1String("004010")) || text.size() > 12 || !basic)
                 return QStringLiteral("\"%1\" is not a version of X12 004010 (GS08). Write 004010, or the "
                                       "partner's variant of it such as 004010VICS or 004010UCS (at most 12 "
                                       "capital letters and digits).")
                     .arg(text);
             p.version = text;
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(p.version); }},
        {"Files/Outbound", nullptr,
         [](const QString& text, PartnerProfile& p) {
             // An empty text passes on purpose: OutboundFolder then gives the default. The message
             // names that default with p.id, so the id must be set before any key is taken.
             if (HasControlCharacter(text))
                 return QStringLiteral("The folder's name holds a control character. Write the folder the invoices "
                                       "go to, or leave it empty for Documents/Kestrane/%1/outbound.")
                     .arg(p.id);
             p.outbound = text;
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(p.outbound); }},
        {"Files/Inbound", nullptr,
         [](const QString& text, PartnerProfile& p) {
             if (HasControlCharacter(text))
                 return QStringLiteral("The folder's name holds a control character. Write the folder the "
                                       "partner's acknowledgments arrive in, or leave it empty for "
                                       "Documents/Kestrane/%1/inbound.")
                     .arg(p.id);
             // Stored before the check because InboundFolder reads it from the profile. It stays
             // stored when the check fails, so a caller must drop the profile on any fault.
             p.inbound = text;
             // Outbound is taken before: a shared folder would read our own 810s and 997s as the partner's
             // answers, and a transfer program would send the partner's files back as ours.
             if (IsOutboundFolder(p, InboundFolder(p)))
                 return QStringLiteral("\"%1\" is the outbound folder too; the partner's acknowledgments must "
                                       "arrive in a folder of their own. Write another folder, or leave it empty "
                                       "for Documents/Kestrane/%2/inbound.")
                     .arg(text.isEmpty() ? InboundFolder(p) : text, p.id);
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(p.inbound); }},
        {"Files/Guideline", nullptr,
         [](const QString& text, PartnerProfile& p) {
             // An empty text passes and means no guideline; GuidelinePath then returns an empty
             // path. Whether the file exists is not looked at here.
             if (HasControlCharacter(text))
                 return QStringLiteral("The file's name holds a control character. Write the partner's SEF "
                                       "guideline, relative to the profile's folder, or leave it empty.");
             p.guideline = text;
             return QString();
         },
         [](const PartnerProfile& p) { return std::optional(p.guideline); }},
        {"Files/LineEnd", nullptr,
         [](const QString& text, PartnerProfile& p) {
             // The names are compared with regard to case, so "CRLF" is refused while "crlf" is
             // taken.
             for (const LineEnd end : {LineEnd::CrLf, LineEnd::Lf, LineEnd::None})
                 if (text == LineEndName(end)) {
                     p.lineEnd = end;
                     return QString();
                 }
             return QStringLiteral("\"%1\" is no line end. Write crlf (a carriage return and a line feed after "
                                   "each segment), lf or none.")
                 .arg(text);
         },
         [](const PartnerProfile& p) { return std::optional(LineEndName(p.lineEnd)); }},
        {"Acknowledgments/Expect997", nullptr,
         [](const QString& text, PartnerProfile& p) { return TakeSwitch(text, p.expect997, kExpect997Advice); },
         [](const PartnerProfile& p) { return std::optional(SwitchText(p.expect997)); }},
        {"Acknowledgments/Send997", nullptr,
         [](const QString& text, PartnerProfile& p) { return TakeSwitch(text, p.send997, kSend997Advice); },
         [](const PartnerProfile& p) { return std::optional(SwitchText(p.send997)); }},
    };
    return keys;
}

// Turns "Files/LineEnd" into "[Files] LineEnd", the way the clerk sees the key in the file.
QString KeyInMessage(const QString& path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // A key without a section is shown as it is, such as one from a line above the first section
    // header.
    if (slash < 0)
        return path;
    return QStringLiteral("[%1] %2").arg(path.left(slash), path.mid(slash + 1));
}

// One line for each problem, in the order given: "acme.ini: [Files] LineEnd: ..." for a key of
// that file. The result becomes what() of PartnerProfileError.
std::string MessageOf(const QString& file, const std::vector<ProfileProblem>& problems)
{
    QString text;
    for (const ProfileProblem& problem : problems) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += file + QStringLiteral(": ");
        // An empty key marks a problem of the whole file, such as a missing one; the text then
        // follows the file's name directly.
        if (!problem.key.isEmpty())
            text += KeyInMessage(problem.key) + QStringLiteral(": ");
        text += problem.text;
    }
    return text.toStdString();
}

// Used both for an id given by a caller and for a file's name, so id may be any text, the
// extension included.
QString IdAdvice(const QString& id)
{
    return QStringLiteral("\"%1\" cannot name a partner profile. Name it with 1 to 64 letters, digits and \"-\", "
                          "starting with a letter or digit (acme-retail.ini).")
        .arg(id);
}

// The keys of settings checked into profile.
std::vector<ProfileProblem> TakeKeys(QSettings& settings, PartnerProfile& profile)
{
    std::vector<ProfileProblem> problems;
    // Every known key found is struck off this list, so what remains after the loop is what
    // Kestrane does not know.
    QStringList present = settings.allKeys();
    for (const Key& key : Keys()) {
        const QString path = QLatin1String(key.path);
        // The names are compared with regard to case: "name=" under [Partner] is not
        // "Partner/Name", so it is reported twice, as a missing key and, after the loop, as an
        // unknown one.
        if (!present.removeOne(path)) {
            // A key without an example may be missing; the profile then keeps the value its field
            // started with.
            if (key.example)
                problems.push_back(
                    {path, QStringLiteral("The key is missing. Write it under [%1], such as %2.")
                               .arg(path.left(path.indexOf(QLatin1Char('/'))), QLatin1String(key.example))});
            continue;
        }
        const QVariant value = settings.value(path);
        // QSettings splits an unquoted value at its commas: Name=ACME, Inc. arrives as the list
        // "ACME" and "Inc.", whose toString() would be empty. Joined again, the message can offer
        // Name="ACME, Inc." to copy.
        if (value.typeId() == QMetaType::QStringList) {
            problems.push_back(
                {path, QStringLiteral("The value holds a comma outside double quotes, which splits it. Write it "
                                      "in double quotes: %1=\"%2\".")
                           .arg(path.mid(path.indexOf(QLatin1Char('/')) + 1), value.toStringList().join(u", "))});
            continue;
        }
        // The keys are taken in the order of the table, not of the file, so a check that depends
        // on another key finds it already in the profile.
        const QString fault = key.take(value.toString(), profile);
        if (!fault.isEmpty())
            problems.push_back({path, fault});
    }
    for (const QString& unknown : present)
        problems.push_back({unknown, QStringLiteral("Kestrane knows no such key; a misspelt key would be taken "
                                                    "as missing. Correct its name or remove the line.")});
    return problems;
}

// QSettings takes a ";" outside double quotes as the start of a comment, so
// SenderId=SUP;01 would silently read as "SUP". A ";" right after a value's
// text (not after a blank, as before a comment) is taken as meant for the
// value and refused.
std::vector<ProfileProblem> SemicolonsInValues(const QByteArray& text)
{
    // Works on the file's raw bytes, because by the time QSettings hands out a value the part
    // behind the semicolon is gone.
    std::vector<ProfileProblem> problems;
    QString group;
    // trimmed() also removes the carriage return that splitting at the line feed leaves in a file
    // with CRLF line ends.
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Without "=" the index is -1, and with nothing before it 0; neither line has a key.
        // Comment lines are passed over even if they contain "=".
        if (equals <= 0 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const QString value = line.mid(equals + 1).trimmed();
        // In double quotes a semicolon belongs to the value, so there is nothing to report.
        if (value.startsWith(QLatin1Char('"')))
            continue;
        const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
        // "SUP;01" has its semicolon right after the "P" and is reported. "SUP ; main id" has a
        // blank before it and is a comment. A semicolon at index 0 means an empty value with a
        // comment behind it.
        if (semicolon > 0 && !value.at(semicolon - 1).isSpace()) {
            const QString key = line.left(equals).trimmed();
            // What to quote: the value up to a comment after it.
            QString meant = value;
            // In "SUP;01 ; main id" the first semicolon is at 3. The loop stops at the one at 7,
            // which follows a blank, and proposes "SUP;01". Without such a comment the whole value
            // is proposed.
            for (qsizetype i = semicolon + 1; i < value.size(); ++i)
                if (value.at(i) == QLatin1Char(';') && value.at(i - 1).isSpace()) {
                    meant = value.left(i).trimmed();
                    break;
                }
            // The key is put together as "Group/Key", the form TakeKeys uses, so that
            // ReadPartnerProfileFile can match the problems of both by key.
            problems.push_back({group.isEmpty() ? key : group + QLatin1Char('/') + key,
                                QStringLiteral("The value holds a \";\" outside double quotes, where the rest of the "
                                               "line would be taken as a comment. Write it in double quotes: "
                                               "%1=\"%2\".")
                                    .arg(key, meant)});
        }
    }
    return problems;
}

} // namespace

// The base class is initialised before the members, so MessageOf still sees file and problems
// whole; only then are they moved into the members.
PartnerProfileError::PartnerProfileError(QString file, std::vector<ProfileProblem> problems)
    : std::runtime_error(MessageOf(file, problems))
    , file_(std::move(file))
    , problems_(std::move(problems))
{
}

// Decides which ids may become file names. With nothing but letters, digits and "-", an id holds
// no slash and no dot, so PartnerProfilePath names a file directly in the partners folder.
bool IsPartnerId(const QString& id)
{
    // Not starting with "-": on a command line it would read as an option.
    if (id.isEmpty() || id.size() > 64 || id.front() == QLatin1Char('-'))
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        // Only ASCII letters and digits count, so "café" is refused.
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
    });
}

// Only builds the path: the id is not checked and the file need not exist. It is empty when the
// home is unknown, which is why the functions that open a profile by its id call
// KnownPartnersFolder first.
QString PartnerProfilePath(const QString& id)
{
    const QString folder = PartnersFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + id + QStringLiteral(".ini");
}

QStringList PartnerIds()
{
    QStringList ids;
    const QDir folder(PartnersFolder());
    // Sorted by name, so the ids come in a steady order whatever the file system gives.
    for (const QFileInfo& entry : folder.entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        const QString id = entry.completeBaseName();
        // completeBaseName drops only the last extension: "acme.old.ini" gives "acme.old", whose
        // dot makes it no id, so such a copy is not listed as a partner.
        if (IsPartnerId(id))
            ids.push_back(id);
    }
    return ids;
}

// The profiles' folder, or PartnerProfileError when the home is unknown.
QString KnownPartnersFolder()
{
    const QString folder = PartnersFolder();
    // The error needs a file's name, and with an unknown home there is no path to give, so plain
    // "partners" stands in its place.
    if (folder.isEmpty())
        throw PartnerProfileError(QStringLiteral("partners"), {{QString(), UnknownHomeAdvice("XDG_CONFIG_HOME")}});
    return folder;
}

PartnerProfile ReadPartnerProfile(const QString& id)
{
    // Called for its exception alone. It comes before the path is built, which would be empty with
    // an unknown home.
    KnownPartnersFolder();
    if (!IsPartnerId(id))
        throw PartnerProfileError(PartnerProfilePath(id), {{QString(), IdAdvice(id)}});
    return ReadPartnerProfileFile(PartnerProfilePath(id));
}

// Reads a profile from any folder; the partner's id is taken from the file's name, not from its
// contents. All the problems found in the keys are thrown together, so the clerk can correct them
// in one go. Relative folders in the profile still count from the partners folder, not from where
// this file lies.
PartnerProfile ReadPartnerProfileFile(const QString& file)
{
    const QFileInfo info(file);
    PartnerProfile profile;
    // "acme-retail.ini" gives "acme-retail". The id is set before the keys are taken because the
    // default folders and some of the messages contain it.
    profile.id = info.fileName().endsWith(QLatin1String(".ini")) ? info.fileName().chopped(4) : info.fileName();
    // The second test is needed because a file named just "acme" would pass as an id although it
    // is no .ini file.
    if (!IsPartnerId(profile.id) || !info.fileName().endsWith(QLatin1String(".ini")))
        throw PartnerProfileError(file, {{QString(), IdAdvice(info.fileName())}});
    // QSettings treats a missing file as an empty one without an error, so without this test the
    // clerk would be told that every required key is missing.
    if (!info.exists())
        throw PartnerProfileError(file, {{QString(), QStringLiteral("There is no profile of this name. Check the "
                                                                    "partner's id, or write the profile.")}});
    if (!info.isFile() || !info.isReadable())
        throw PartnerProfileError(file, {{QString(), QStringLiteral("The profile is not a file Kestrane can read. "
                                                                    "Give the clerk the right to read it.")}});
    QSettings settings(file, QSettings::IniFormat);
    // The status tells already after opening whether the file could be parsed; the keys are looked
    // at only when it could.
    if (settings.status() != QSettings::NoError)
        throw PartnerProfileError(file, {{QString(), QStringLiteral("The file is not in the ini format of a "
                                                                    "profile ([Partner], [Interchange], [Group] "
                                                                    "and [Files] with Key=value lines).")}});
    std::vector<ProfileProblem> problems = TakeKeys(settings, profile);
    // The file is read a second time, as plain bytes, for the semicolons that QSettings has
    // already acted on. At most the first 1048576 bytes are searched.
    QFile raw(file);
    if (raw.open(QIODevice::ReadOnly)) {
        const std::vector<ProfileProblem> cut = SemicolonsInValues(raw.read(1 << 20));
        // The key's own problem, if any, follows from the cut value.
        std::erase_if(problems, [&](const ProfileProblem& problem) {
            // LineEnd=cr;lf reaches TakeKeys as "cr" and is reported there as no line end. That
            // message would mislead, so the one about the semicolon takes its place.
            return std::any_of(cut.begin(), cut.end(), [&](const ProfileProblem& c) { return c.key == problem.key; });
        });
        problems.insert(problems.end(), cut.begin(), cut.end());
    }
    if (!problems.empty())
        throw PartnerProfileError(file, std::move(problems));
    return profile;
}

// Checks a profile held in memory by the rules for reading a file: each value is turned into its
// text and taken again. FirstControlNumber 0 becomes "0", for instance, and is refused. An empty
// result means that every value would be accepted on reading.
std::vector<ProfileProblem> CheckPartnerProfile(const PartnerProfile& profile)
{
    std::vector<ProfileProblem> problems;
    if (!IsPartnerId(profile.id))
        problems.push_back({QString(), IdAdvice(profile.id)});
    // take() needs a profile to write into, and the caller's must stay as it is. The inbound check
    // therefore compares with the outbound folder taken into scratch a few keys earlier.
    PartnerProfile scratch;
    // Set before the loop, since the default folders compared in the inbound check contain the id.
    scratch.id = profile.id;
    for (const Key& key : Keys()) {
        const std::optional<QString> text = key.give(profile);
        // Only LastControlNumber can be left out this way, when no number has been used; that is
        // no problem to report.
        if (!text)
            continue;
        const QString fault = key.take(*text, scratch);
        if (!fault.isEmpty())
            problems.push_back({QLatin1String(key.path), fault});
    }
    return problems;
}

// Replaces the partner's file with this profile. The profile is checked before anything on disk is
// touched, so a refused one leaves the old file as it was. The last control number is the one
// value that may differ from the profile afterwards.
void WritePartnerProfile(const PartnerProfile& profile)
{
    KnownPartnersFolder();
    const QString file = PartnerProfilePath(profile.id);
    std::vector<ProfileProblem> problems = CheckPartnerProfile(profile);
    if (!problems.empty())
        throw PartnerProfileError(file, std::move(problems));
    // mkpath also succeeds when the folder is already there, so only a real failure ends here.
    if (!QDir().mkpath(PartnersFolder()))
        throw PartnerProfileError(file, {{QString(), QStringLiteral("The folder %1 cannot be made. Give the clerk "
                                                                    "the right to write there.")
                                                         .arg(PartnersFolder())}});
    // The copy of the last number may have moved on since the profile was
    // read (a number taken meanwhile): it never goes back.
    PartnerProfile written = profile;
    if (QFileInfo::exists(file)) {
        try {
            // With 120 in the file and 115 in the profile, 120 is written; with 115 in the file
            // and 120 in the profile, 120 again. When the file has no number, the profile's own
            // stays, even if that is none.
            if (const std::optional<std::uint32_t> last = ReadLastControlNumber(profile))
                written.lastControlNumber = std::max(*last, written.lastControlNumber.value_or(0));
        } catch (const PartnerProfileError&) {
            // A copy that is no number is replaced by the profile's.
        }
    }
    QSettings settings(file, QSettings::IniFormat);
    // Clears the keys of the old file first; otherwise one that give() now leaves out would
    // survive from it. This must come after the last number was read above.
    settings.clear();
    // QSettings puts a value with a comma or semicolon in double quotes when it writes, so an id
    // such as "SUP;01" reads back whole and passes SemicolonsInValues.
    for (const Key& key : Keys())
        if (const std::optional<QString> text = key.give(written))
            settings.setValue(QLatin1String(key.path), *text);
    // Writes now, so that the status below tells whether it worked. Left to the destructor, a
    // failure would go unnoticed.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw PartnerProfileError(file, {{QString(), QStringLiteral("The profile cannot be written. Give the clerk "
                                                                    "the right to write in %1.")
                                                         .arg(PartnersFolder())}});
}

// Reads the number from the file as it is now; of profile only the id is used, so its own
// lastControlNumber may be older. Gives nullopt when the file or the line is missing or the value
// is empty, and throws when the value is no control number.
std::optional<std::uint32_t> ReadLastControlNumber(const PartnerProfile& profile)
{
    KnownPartnersFolder();
    const QString file = PartnerProfilePath(profile.id);
    QSettings settings(file, QSettings::IniFormat);
    const QString key = QStringLiteral("Interchange/LastControlNumber");
    const QString text = settings.value(key).toString();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<std::uint32_t> number = ControlNumber(text);
    if (!number)
        throw PartnerProfileError(file, {{key, QStringLiteral("\"%1\" is no control number. Kestrane keeps here "
                                                              "the last interchange number it used. Write that "
                                                              "number (1 to 999999999) or remove the line.")
                                                   .arg(text)}});
    return number;
}

// Changes this one key and leaves the file's other keys as they are. The number is written as
// given, so the caller must keep it within 1 to 999999999, or the next read refuses it, and must
// not pass one lower than was already used.
void WriteLastControlNumber(const PartnerProfile& profile, std::uint32_t number)
{
    KnownPartnersFolder();
    const QString file = PartnerProfilePath(profile.id);
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("Interchange/LastControlNumber"), QString::number(number));
    // Forces the write before the function returns, so a caller that gets no exception knows that
    // QSettings reported no error in storing the number.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw PartnerProfileError(file, {{QStringLiteral("Interchange/LastControlNumber"),
                                          QStringLiteral("The last control number cannot be recorded in the "
                                                         "profile. Give the clerk the right to write the file.")}});
}

namespace {

// path, a relative one taken from the partners folder; empty when that is
// unknown.
QString FromPartnersFolder(const QString& path)
{
    // An absolute path is settled before the partners folder is asked for, so it works even when
    // the home is unknown.
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    const QString folder = PartnersFolder();
    // Cleaning resolves "..", so "../sef/acme.sef" ends up beside the partners folder. The callers
    // handle an empty path themselves; here it would give the partners folder itself.
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder + QLatin1Char('/') + path);
}

} // namespace

// The folder named in the profile, else the default under the documents folder; empty when the
// home that it depends on is unknown. The folder is not created here and may not exist.
QString OutboundFolder(const PartnerProfile& profile)
{
    if (!profile.outbound.isEmpty())
        return FromPartnersFolder(profile.outbound);
    const QString documents = DocumentsFolder();
    if (documents.isEmpty())
        return {};
    // The id in the path gives each partner a folder of its own, and the last part keeps it apart
    // from the default inbound one.
    return documents + QStringLiteral("/Kestrane/") + profile.id + QStringLiteral("/outbound");
}

// Works like OutboundFolder, with its own key and default. It is also called while a profile is
// still being read, so it may rely only on the id and the inbound key.
QString InboundFolder(const PartnerProfile& profile)
{
    if (!profile.inbound.isEmpty())
        return FromPartnersFolder(profile.inbound);
    const QString documents = DocumentsFolder();
    if (documents.isEmpty())
        return {};
    return documents + QStringLiteral("/Kestrane/") + profile.id + QStringLiteral("/inbound");
}

QString GuidelinePath(const PartnerProfile& profile)
{
    // Without this test an empty name would turn into the partners folder and look like a
    // guideline that was set.
    if (profile.guideline.isEmpty())
        return {};
    return FromPartnersFolder(profile.guideline);
}

// The characters to put after each segment. For None that is nothing, so the segments follow one
// another on a single line.
std::string LineEndText(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf:
        return "\r\n";
    case LineEnd::Lf:
        return "\n";
    case LineEnd::None:
        return "";
    }
    // A value other than the three cases falls back to a carriage return and a line feed, whereas
    // LineEndName gives an empty name for it.
    return "\r\n";
}

} // namespace kestrane::partner
