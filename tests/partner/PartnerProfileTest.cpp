// Partner profiles: read as written by hand, refused with the file and key
// named, written and read back whole.
#include "partner/PartnerProfile.h"
#include "partner/Folders.h"
#include "tests/partner/PartnerFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <string>

namespace {

using namespace kestrane::partner;
using kestrane::testing::kGoodProfile;
using kestrane::testing::WriteProfileText;

// Drives the partner profile functions through real files: a test writes an ini text, usually the
// documented profile with a few lines changed, and checks what the reader returns or which
// problems it throws. Other tests go the other way, from a profile in memory through the check and
// the writer to the file and back. The cases share the folders on disk and the process's
// environment variables, so each relies on the fixture's clearing beforehand, and a case that
// changes a variable must put it back.
class ProfileTest : public kestrane::testing::PartnerFolders { };

TEST_F(ProfileTest, ReadsTheDocumentedProfileCommentsAndAll)
{
    // The text goes in with its padding and trailing remarks, so the checks below also show that
    // these are cut off: "ZZ          ; ISA05" must come back as plain "ZZ".
    WriteProfileText(QStringLiteral("acme"), kGoodProfile);
    const PartnerProfile p = ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(p.id, QStringLiteral("acme"));
    EXPECT_EQ(p.name, QStringLiteral("ACME Retail Corp."));
    EXPECT_EQ(p.senderQualifier, QStringLiteral("ZZ"));
    EXPECT_EQ(p.senderId, QStringLiteral("SUPPLIER01"));
    EXPECT_EQ(p.receiverQualifier, QStringLiteral("01"));
    EXPECT_EQ(p.receiverId, QStringLiteral("123456789"));
    EXPECT_EQ(p.usage, QLatin1Char('T'));
    EXPECT_FALSE(p.acknowledgmentRequested);
    EXPECT_EQ(p.firstControlNumber, 1u);
    // A number never recorded is an empty optional, not 0, so callers can tell a new partner from
    // one with a history.
    EXPECT_FALSE(p.lastControlNumber.has_value());
    EXPECT_EQ(p.groupSender, QStringLiteral("SUPPLIER01"));
    EXPECT_EQ(p.groupReceiver, QStringLiteral("ACMEAP"));
    EXPECT_EQ(p.version, QStringLiteral("004010"));
    EXPECT_EQ(p.lineEnd, LineEnd::CrLf);
    // Holds only because the fixture has emptied the partners folder; a profile left by another
    // case would add an id here.
    EXPECT_EQ(PartnerIds(), QStringList{QStringLiteral("acme")});
}

TEST_F(ProfileTest, OptionalKeysTakeTheirDefaults)
{
    // The smallest profile that is accepted: no [Files] group at all, and none of the keys checked
    // below. The interchange ids may be a single character, but the group codes need two, hence
    // "SS" and "RR" beside "S" and "R". The id also shows that capitals, a digit and an inner
    // hyphen are allowed.
    WriteProfileText(QStringLiteral("Min-1"), "[Partner]\nName=Min\n[Interchange]\nSenderQualifier=ZZ\nSenderId=S\n"
                                              "ReceiverQualifier=ZZ\nReceiverId=R\n[Group]\nSenderCode=SS\n"
                                              "ReceiverCode=RR\n");
    const PartnerProfile p = ReadPartnerProfile(QStringLiteral("Min-1"));
    EXPECT_EQ(p.usage, QLatin1Char('T'));
    EXPECT_FALSE(p.acknowledgmentRequested);
    EXPECT_EQ(p.firstControlNumber, 1u);
    EXPECT_EQ(p.version, QStringLiteral("004010"));
    EXPECT_EQ(p.lineEnd, LineEnd::CrLf);
}

TEST_F(ProfileTest, FoldersFollowTheXdgFoldersAndTheProfile)
{
    // The expected paths are built from the variables themselves, so this case needs both XDG
    // variables set to absolute folders before the test program starts.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(PartnerProfilePath(QStringLiteral("acme")), config + QStringLiteral("/Kestrane/partners/acme.ini"));
    EXPECT_EQ(DefaultDatabasePath(),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Kestrane/kestrane.sqlite"));

    // The comma operator writes the file first and then yields the id, so the profile exists by
    // the time it is read.
    PartnerProfile p
        = ReadPartnerProfile((WriteProfileText(QStringLiteral("acme"), kGoodProfile), QStringLiteral("acme")));
    // An empty Outbound falls back to a folder named after the partner's id, while an empty
    // Guideline in the next check stays empty: there is no default guideline.
    EXPECT_EQ(OutboundFolder(p), DocumentsFolder() + QStringLiteral("/Kestrane/acme/outbound"));
    EXPECT_EQ(GuidelinePath(p), QString());
    // A relative path is taken from the partners folder, not from the working directory, so
    // "acme/810.sef" ends up beside acme.ini. An absolute path is returned as written.
    p.guideline = QStringLiteral("acme/810.sef");
    EXPECT_EQ(GuidelinePath(p), config + QStringLiteral("/Kestrane/partners/acme/810.sef"));
    p.guideline = QStringLiteral("/srv/edi/810.sef");
    EXPECT_EQ(GuidelinePath(p), QStringLiteral("/srv/edi/810.sef"));
    p.outbound = QStringLiteral("/srv/edi/out");
    EXPECT_EQ(OutboundFolder(p), QStringLiteral("/srv/edi/out"));
}

// Sets an environment variable for the scope, as it was afterwards.
class EnvironmentVariable {
public:
    // The old state is taken in the initializers, before the body changes anything. The name is
    // kept as a bare pointer, so it must outlive the object; the string literals used in these
    // tests do. A null value unsets the variable, which is a different case from setting it to "".
    EnvironmentVariable(const char* name, const char* value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        // Without had_, a variable that was unset would come back as set but empty, because
        // qgetenv gives an empty array for both.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    // A copy of the bytes, so it stays valid when the variable is overwritten.
    QByteArray old_;
};

TEST_F(ProfileTest, ARelativeXdgFolderIsIgnoredAndAnUnknownHomeIsNotTakenAsTheRoot)
{
    const QString home = qEnvironmentVariable("HOME");
    {
        // The inner scope ends the override before the loop below starts. The checks also require
        // the folder functions to read the environment at each call: a path remembered from an
        // earlier call would fail here.
        const EnvironmentVariable relative("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(ConfigFolder(), home + QStringLiteral("/.config/Kestrane"));
    }
    // Three ways of having no home: empty, the root itself, and unset. The list type is spelt out
    // because it cannot be deduced from string literals mixed with nullptr.
    for (const char* unknown : std::initializer_list<const char*>{"", "/", nullptr}) {
        SCOPED_TRACE(unknown ? unknown : "unset");
        const EnvironmentVariable noHome("HOME", unknown);
        // Both XDG variables must go as well, since either one would give its folder without any
        // need of HOME.
        const EnvironmentVariable noConfig("XDG_CONFIG_HOME", nullptr);
        const EnvironmentVariable noData("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(ConfigFolder(), QString());
        EXPECT_EQ(DefaultDatabasePath(), QString());
        try {
            // With no home there is no path to name, so the error must give the reason instead of
            // reporting a missing file.
            ReadPartnerProfile(QStringLiteral("acme"));
            ADD_FAILURE() << "read a profile without a home";
        } catch (const PartnerProfileError& error) {
            EXPECT_NE(std::string(error.what()).find("does not know the home folder"), std::string::npos)
                << error.what();
        }
        // A relative outbound folder has no base to start from here. The result must be empty, not
        // "out" under whatever the working directory happens to be.
        PartnerProfile relative;
        relative.id = QStringLiteral("acme");
        relative.outbound = QStringLiteral("out");
        EXPECT_EQ(OutboundFolder(relative), QString());
        // A set XDG folder needs no home.
        const EnvironmentVariable config("XDG_CONFIG_HOME", "/srv/config");
        // The overrides nest: config is destroyed first and unsets the variable again, then
        // noConfig puts back the value from before the loop. Restoring in any other order would
        // leak a test value into later cases.
        EXPECT_EQ(PartnersFolder(), QStringLiteral("/srv/config/Kestrane/partners"));
    }
}

// One way of spoiling the documented profile and the complaint it must cause. PrintTo is found by
// argument lookup, so a failing case is shown by its name and not as raw bytes.
struct BadValue {
    const char* name;
    const char* key;     // Group/Key
    const char* value;   // nullptr: the line is left out; "<documents>" stands for DocumentsFolder()
    const char* message; // a part of the message
    friend void PrintTo(const BadValue& bad, std::ostream* out) { *out << bad.name; }
};

// Replaces (or removes) one key's line of the documented profile.
QByteArray WithValue(const BadValue& bad)
{
    // Starts from a fresh copy each time, so a case differs from the good profile in one key only.
    QByteArray text = kGoodProfile;
    const QByteArray key = QByteArray(bad.key).mid(QByteArray(bad.key).indexOf('/') + 1);
    // The leading newline ties the match to the start of a line, so a key that is the tail of a
    // longer one is not hit. Adding 1 steps over that newline, and also turns "not found" (-1)
    // into 0, which the next test relies on.
    qsizetype start = text.indexOf("\n" + key + "=") + 1;
    if (start > 0) {
        // Takes out the whole line with its newline and any remark. The new line then goes in at
        // the same offset, so the key stays in its group.
        text.remove(start, text.indexOf('\n', start) - start + 1);
    } else {
        // A key the documented profile leaves out goes first in its group.
        const QByteArray group = "[" + QByteArray(bad.key).left(QByteArray(bad.key).indexOf('/')) + "]\n";
        // Used for LastControlNumber and Inbound: the offset is just past "[Interchange]\n" or
        // "[Files]\n".
        start = text.indexOf(group) + group.size();
    }
    // A null value inserts nothing, which leaves the key missing, whereas "" writes "Key=" with an
    // empty value. The documents folder is filled in here because it is known only at run time,
    // not when the table is built.
    if (bad.value)
        text.insert(start, key + "=" + QByteArray(bad.value).replace("<documents>", DocumentsFolder().toUtf8()) + "\n");
    return text;
}

// Joins the fixture's folder clearing with a table row, so every row starts from empty folders.
class BadProfileTest : public ProfileTest, public ::testing::WithParamInterface<BadValue> { };

TEST_P(BadProfileTest, IsRefusedNamingTheFileTheKeyAndWhatToWrite)
{
    const BadValue bad = GetParam();
    const QString path = WriteProfileText(QStringLiteral("acme"), WithValue(bad));
    try {
        ReadPartnerProfile(QStringLiteral("acme"));
        FAIL() << "read " << bad.key << "=" << (bad.value ? bad.value : "(missing)");
    } catch (const PartnerProfileError& error) {
        const std::string message = error.what();
        const QString key = QString::fromLatin1(bad.key);
        // "Interchange/SenderId" becomes "[Interchange] SenderId", the form a clerk sees in the
        // file.
        const std::string shown = "[" + key.section('/', 0, 0).toStdString() + "] " + key.section('/', 1).toStdString();
        // rfind with position 0 can match only at the very start, so this checks a prefix: the
        // path, then the group and key, then the complaint.
        EXPECT_EQ(message.rfind(path.toStdString() + ": " + shown + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(bad.message), std::string::npos) << message;
        EXPECT_NE(message.find("Write"), std::string::npos) << message;
        // Exactly one problem: a single wrong value must not set off further complaints about keys
        // that are right.
        ASSERT_EQ(error.problems().size(), 1u) << message;
        EXPECT_EQ(error.problems()[0].key, key);
    }
}

// Many rows sit just past a limit: "SUPPLIER0123456X" has 16 characters where 15 are allowed,
// "004010VICS123" has 13 where 12 are, and 1000000000 is one above the highest control number. The
// row with both an unquoted semicolon and a remark expects the suggestion to end at
// SenderId="SUP;01", so the remark must not be taken into the value. The quoted trailing space is
// there because quotes keep a space that would otherwise be dropped.
const BadValue kBadValues[] = {
    {"NameMissing", "Partner/Name", nullptr, "missing"},
    {"NameEmpty", "Partner/Name", "", "partner's name"},
    {"NameUnquotedComma", "Partner/Name", "ACME Retail, Inc.", "comma outside double quotes"},
    {"SenderQualifierUnknown", "Interchange/SenderQualifier", "XX", "\"XX\" is not an interchange id qualifier"},
    {"SenderQualifierSmall", "Interchange/SenderQualifier", "zz", "\"zz\""},
    {"SenderQualifierOfALaterVersion", "Interchange/SenderQualifier", "07", "\"07\""},
    {"SenderQualifierMissing", "Interchange/SenderQualifier", nullptr, "SenderQualifier=ZZ"},
    {"SenderIdTooLong", "Interchange/SenderId", "SUPPLIER0123456X", "16 characters"},
    {"SenderIdEmpty", "Interchange/SenderId", "", "0 characters"},
    {"SenderIdElementSeparator", "Interchange/SenderId", "SUP*01", "\"*\", which separates"},
    {"SenderIdSegmentTerminator", "Interchange/SenderId", "SUP~01", "\"~\", which separates"},
    {"SenderIdComponentSeparator", "Interchange/SenderId", "SUP>01", "\">\", which separates"},
    {"SenderIdSmallLetters", "Interchange/SenderId", "supplier01", "small letter \"s\""},
    {"SenderIdExtendedCharacter", "Interchange/SenderId", "SUP@01", "not in the X12 basic character set"},
    {"SenderIdNonAscii", "Interchange/SenderId", "SÜP01", "not in the X12 basic character set"},
    {"SenderIdSemicolonUnquoted", "Interchange/SenderId", "SUP;01", "outside double quotes"},
    {"SenderIdSemicolonUnquotedWithComment", "Interchange/SenderId", "SUP;01   ; ISA06", "SenderId=\"SUP;01\"."},
    {"SenderIdTrailingSpaceQuoted", "Interchange/SenderId", "\"SUP01 \"", "padding"},
    {"ReceiverQualifierEmpty", "Interchange/ReceiverQualifier", "", "\"\" is not an interchange id qualifier"},
    {"ReceiverIdMissing", "Interchange/ReceiverId", nullptr, "ReceiverId=123456789"},
    {"ReceiverIdTooLong", "Interchange/ReceiverId", "1234567890123456", "16 characters"},
    {"UsageSmall", "Interchange/Usage", "t", "Write T while the partner tests, P"},
    {"UsageWord", "Interchange/Usage", "Production", "\"Production\" is no usage"},
    {"AcknowledgmentYes", "Interchange/AcknowledgmentRequested", "yes", "neither 0 nor 1"},
    {"FirstControlNumberZero", "Interchange/FirstControlNumber", "0", "from 1 to 999999999"},
    {"FirstControlNumberTooBig", "Interchange/FirstControlNumber", "1000000000", "from 1 to 999999999"},
    {"FirstControlNumberSigned", "Interchange/FirstControlNumber", "+5", "\"+5\" is no control number"},
    {"FirstControlNumberFraction", "Interchange/FirstControlNumber", "5.0", "\"5.0\" is no control number"},
    {"LastControlNumberWord", "Interchange/LastControlNumber", "many", "remove the line"},
    {"SenderCodeTooShort", "Group/SenderCode", "S", "1 character."},
    {"ReceiverCodeTooLong", "Group/ReceiverCode", "ACMEAP0123456789", "16 characters"},
    {"ReceiverCodeMissing", "Group/ReceiverCode", nullptr, "ReceiverCode=ACMEAP"},
    {"VersionOther", "Group/Version", "005010", "\"005010\" is not a version of X12 004010"},
    {"VersionTooLong", "Group/Version", "004010VICS123", "at most 12"},
    {"VersionSmall", "Group/Version", "004010vics", "\"004010vics\""},
    {"LineEndWord", "Files/LineEnd", "CRLF", "Write crlf"},
    {"LineEndWindows", "Files/LineEnd", "windows", "\"windows\" is no line end"},
    // The partner's acknowledgments would be our own 810s and 997s.
    {"InboundTheDefaultOutbound", "Files/Inbound", "<documents>/Kestrane/acme/outbound",
     "/Kestrane/acme/outbound\" is the outbound folder too; the partner's acknowledgments must arrive in a folder of "
     "their own. Write another folder, or leave it empty for Documents/Kestrane/acme/inbound."},
    {"InboundTheDefaultOutboundSpeltOtherwise", "Files/Inbound", "<documents>/Kestrane/./acme/../acme/outbound/",
     "is the outbound folder too"},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Values, BadProfileTest, ::testing::ValuesIn(kBadValues),
                         [](const auto& info) { return std::string(info.param.name); });

// The inbound folder is refused when it is the outbound one however either
// is written: relative to the partners folder, with "/" or "..", by the
// default, or through a symbolic link.
TEST_F(ProfileTest, AnInboundFolderThatIsTheOutboundIsRefused)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString real = root.filePath(QStringLiteral("edi"));
    const QString link = root.filePath(QStringLiteral("link"));
    // The folder has to exist for the link to lead anywhere; the /srv paths below are compared
    // without being created.
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, link));
    const QString partners = PartnersFolder();
    const QString documents = DocumentsFolder();
    struct Case {
        const char* what;
        QString outbound;
        QString inbound;
        bool refused;
    };
    // Only the same folder counts as a clash. An inbound folder inside the outbound one is
    // accepted, and so are the two defaults, which end in outbound and inbound. The row with an
    // empty inbound shows that defaults are filled in before comparing: the outbound is written as
    // the very path that the empty inbound stands for.
    const Case cases[] = {
        {"the same path", QStringLiteral("/srv/edi/out"), QStringLiteral("/srv/edi/out"), true},
        {"spelt otherwise", QStringLiteral("/srv/edi/out"), QStringLiteral("/srv/edi/../edi/out/"), true},
        {"relative and absolute", QStringLiteral("edi/out"), partners + QStringLiteral("/edi/out"), true},
        {"through a link", real, link, true},
        {"the outbound written as the default inbound", documents + QStringLiteral("/Kestrane/acme/inbound"), QString(),
         true},
        {"two folders", QStringLiteral("/srv/edi/out"), QStringLiteral("/srv/edi/in"), false},
        {"a folder inside the other", real, real + QStringLiteral("/in"), false},
        {"both by default", QString(), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a valid profile and changes the two folders in memory only, so any
        // problem found comes from them.
        PartnerProfile p
            = ReadPartnerProfile((WriteProfileText(QStringLiteral("acme"), kGoodProfile), QStringLiteral("acme")));
        p.outbound = c.outbound;
        p.inbound = c.inbound;
        const std::vector<ProfileProblem> problems = CheckPartnerProfile(p);
        if (!c.refused) {
            // front() is evaluated only when the check fails, that is, when the list has an entry;
            // on an empty list it would be undefined.
            EXPECT_TRUE(problems.empty()) << problems.front().text.toStdString();
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].key, QStringLiteral("Files/Inbound"));
        EXPECT_TRUE(problems[0].text.contains(QStringLiteral("is the outbound folder too")))
            << problems[0].text.toStdString();
        // The writer must refuse what the check reports, so a clash set in memory cannot reach the
        // file.
        EXPECT_THROW(WritePartnerProfile(p), PartnerProfileError);
    }
}

TEST_F(ProfileTest, LastControlNumberAndVariantsAreTaken)
{
    QByteArray text = kGoodProfile;
    // The space after the value is part of the match, so the padding and the remark behind it stay
    // in place and must still be cut off.
    text.replace("Version=004010 ", "Version=004010VICS ");
    text.replace("FirstControlNumber=1", "FirstControlNumber=41\nLastControlNumber=57");
    text.replace("LineEnd=crlf", "LineEnd=none");
    text.replace("Usage=T ", "Usage=P ");
    text.replace("AcknowledgmentRequested=0", "AcknowledgmentRequested=1");
    WriteProfileText(QStringLiteral("acme"), text);
    const PartnerProfile p = ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(p.version, QStringLiteral("004010VICS"));
    EXPECT_EQ(p.firstControlNumber, 41u);
    // Comparing an optional with a plain number fails when it is empty, so this also checks that
    // the key was read.
    EXPECT_EQ(p.lastControlNumber, 57u);
    EXPECT_EQ(p.lineEnd, LineEnd::None);
    EXPECT_EQ(p.usage, QLatin1Char('P'));
    EXPECT_TRUE(p.acknowledgmentRequested);
}

TEST_F(ProfileTest, EveryProblemIsNamedAtOnce)
{
    QByteArray text = kGoodProfile;
    text.replace("Usage=T ", "Usage=X ");
    // One replacement makes two faults: a line end that does not exist and a key that does not
    // exist. With the usage above that makes three.
    text.replace("LineEnd=crlf", "LineEnd=cr\nColour=blue");
    const QString path = WriteProfileText(QStringLiteral("acme"), text);
    try {
        ReadPartnerProfile(QStringLiteral("acme"));
        FAIL() << "read a profile with three problems";
    } catch (const PartnerProfileError& error) {
        ASSERT_EQ(error.problems().size(), 3u) << error.what();
        // The order is fixed too: known keys come first, Interchange before Files, and the unknown
        // key comes last.
        EXPECT_EQ(error.problems()[0].key, QStringLiteral("Interchange/Usage"));
        EXPECT_EQ(error.problems()[1].key, QStringLiteral("Files/LineEnd"));
        EXPECT_EQ(error.problems()[2].key, QStringLiteral("Files/Colour"));
        EXPECT_NE(std::string(error.what()).find(path.toStdString() + ": [Files] Colour: Kestrane knows no such key"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(ProfileTest, AMissingOrBadlyNamedProfileIsRefusedByName)
{
    // Only the first id is well formed and merely has no file. The others break the rules for ids:
    // a dot, a space, a path out of the folder, nothing at all, and a leading hyphen. For each of
    // them the error must still show the path that the id would lead to.
    for (const char* id : {"nobody-here", "acme.retail", "a b", "../acme", "", "-acme"}) {
        SCOPED_TRACE(id);
        try {
            ReadPartnerProfile(QString::fromUtf8(id));
            FAIL() << "read " << id;
        } catch (const PartnerProfileError& error) {
            EXPECT_NE(std::string(error.what()).find(PartnerProfilePath(QString::fromUtf8(id)).toStdString()),
                      std::string::npos)
                << error.what();
        }
    }
    // Letters outside ASCII are refused, and so is an id of 65 characters.
    EXPECT_FALSE(IsPartnerId(QStringLiteral("ÄCME")));
    EXPECT_FALSE(IsPartnerId(QString(65, QLatin1Char('a'))));
    EXPECT_TRUE(IsPartnerId(QStringLiteral("ACME-retail-2")));
}

// A valid profile whose texts hold what an ini file treats specially: commas, a semicolon, double
// quotes, an equals sign and letters outside ASCII. Usage, acknowledgment, first number, version
// and line end all differ from their defaults, so a key lost in writing shows up as a default when
// read back. It has no last control number, which the rewriting test depends on.
PartnerProfile Written()
{
    PartnerProfile p;
    p.id = QStringLiteral("acme");
    p.name = QStringLiteral("ACME Retail, Inc.; East, \"Main\" Store, Müller-Straße");
    p.senderQualifier = QStringLiteral("ZZ");
    p.senderId = QStringLiteral("SUP,01;A");
    p.receiverQualifier = QStringLiteral("14");
    p.receiverId = QStringLiteral("123456789,0001");
    p.groupSender = QStringLiteral("SUP, 01");
    p.groupReceiver = QStringLiteral("ACME=AP");
    p.usage = QLatin1Char('P');
    p.acknowledgmentRequested = true;
    p.firstControlNumber = 500;
    p.version = QStringLiteral("004010UCS");
    p.outbound = QStringLiteral("/srv/edi/acme, outbound");
    p.guideline = QStringLiteral("acme, 810.sef");
    p.lineEnd = LineEnd::Lf;
    return p;
}

// The qualifiers accepted are exactly the industry guideline's I05 list, when
// that guideline is beside the repository.
TEST_F(ProfileTest, QualifiersAreTheIndustryGuidelinesI05List)
{
    QFile guideline(QStringLiteral(KESTRANE_SHARED_DIR "/guidelines/eidx-810-4010.sef"));
    // Without the guideline there is nothing to compare with, so the case is skipped and does not
    // fail.
    if (!guideline.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the industry guideline is not in ../shared/guidelines";
    QStringList codes;
    while (!guideline.atEnd()) {
        const QByteArray line = guideline.readLine().trimmed();
        // Lines for I05 come in two kinds; the one that goes on with "ID," is not the code list
        // and is passed over. From the other, mid(4) drops "I05=", so "I05=01,14" would give the
        // codes 01 and 14.
        if (line.startsWith("I05=") && !line.startsWith("I05=ID,"))
            codes = QString::fromLatin1(line.mid(4)).split(QLatin1Char(','));
    }
    ASSERT_FALSE(codes.isEmpty()) << "no I05 code list in the guideline";
    const QString symbols = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Everything but the receiver qualifier must be valid, since the loop takes any problem at all
    // as a refusal of the qualifier.
    PartnerProfile p = Written();
    for (const QChar first : symbols)
        for (const QChar second : symbols) {
            // Tries all 36 x 36 = 1296 pairs, so a code wrongly accepted is caught as well as one
            // wrongly refused. EXPECT lets the loop run on and list every mismatch.
            p.receiverQualifier = QString(first) + second;
            EXPECT_EQ(CheckPartnerProfile(p).empty(), codes.contains(p.receiverQualifier))
                << p.receiverQualifier.toStdString();
        }
}

TEST_F(ProfileTest, ValuesWithCommasAreWrittenQuotedAndReadBackWhole)
{
    const PartnerProfile p = Written();
    WritePartnerProfile(p);
    QFile file(PartnerProfilePath(p.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // In the file the inner quotes are escaped with a backslash. The match stops before the name's
    // non-ASCII letters, so their encoding in the file is left to the reading back below.
    EXPECT_TRUE(text.contains("Name=\"ACME Retail, Inc.; East, \\\"Main\\\" Store, ")) << text.toStdString();

    const PartnerProfile back = ReadPartnerProfile(p.id);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.senderId, p.senderId);
    EXPECT_EQ(back.receiverQualifier, p.receiverQualifier);
    EXPECT_EQ(back.receiverId, p.receiverId);
    EXPECT_EQ(back.groupSender, p.groupSender);
    EXPECT_EQ(back.groupReceiver, p.groupReceiver);
    EXPECT_EQ(back.usage, p.usage);
    EXPECT_EQ(back.acknowledgmentRequested, p.acknowledgmentRequested);
    EXPECT_EQ(back.firstControlNumber, p.firstControlNumber);
    EXPECT_EQ(back.version, p.version);
    EXPECT_EQ(back.outbound, p.outbound);
    EXPECT_EQ(back.guideline, p.guideline);
    EXPECT_EQ(back.lineEnd, p.lineEnd);
}

TEST_F(ProfileTest, RewritingAProfileNeverLowersTheLastNumber)
{
    PartnerProfile p = Written();
    WritePartnerProfile(p);        // as the clerk's edit began
    // Changes the file only: p in memory still has no last number, as a profile opened for editing
    // before the number was taken would. The recorded 42 is below the first number of 500 and is
    // accepted all the same.
    WriteLastControlNumber(p, 42); // a number taken meanwhile
    p.usage = QLatin1Char('T');
    WritePartnerProfile(p);
    // The empty number in p must not wipe out the 42, while the usage changed in the same write
    // does arrive.
    EXPECT_EQ(ReadPartnerProfile(p.id).lastControlNumber, 42u);
    EXPECT_EQ(ReadPartnerProfile(p.id).usage, QLatin1Char('T'));
    // A higher number held by the profile does replace the recorded one.
    p.lastControlNumber = 50;
    WritePartnerProfile(p);
    EXPECT_EQ(ReadPartnerProfile(p.id).lastControlNumber, 50u);
}

TEST_F(ProfileTest, ABadProfileIsNotWritten)
{
    PartnerProfile p = Written();
    p.senderId = QStringLiteral("SUP*01");
    p.usage = QLatin1Char('X');
    try {
        WritePartnerProfile(p);
        FAIL() << "wrote a bad profile";
    } catch (const PartnerProfileError& error) {
        // Both faults are reported together, as when reading, and in the order of the keys.
        ASSERT_EQ(error.problems().size(), 2u) << error.what();
        EXPECT_EQ(error.problems()[0].key, QStringLiteral("Interchange/SenderId"));
        EXPECT_EQ(error.problems()[1].key, QStringLiteral("Interchange/Usage"));
    }
    // The check has to come before the file is created; a refusal halfway would leave a broken
    // profile behind. The fixture makes sure that no older file is there.
    EXPECT_FALSE(QFile::exists(PartnerProfilePath(p.id)));
}

TEST_F(ProfileTest, TheLastNumberIsRecordedBesideTheOtherKeys)
{
    WriteProfileText(QStringLiteral("acme"), kGoodProfile);
    const PartnerProfile p = ReadPartnerProfile(QStringLiteral("acme"));
    // Starts from a file written by hand, remarks included. Recording the number must leave the
    // other keys readable, here one near the top and one in a later group.
    WriteLastControlNumber(p, 42);
    const PartnerProfile back = ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(back.lastControlNumber, 42u);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.groupReceiver, p.groupReceiver);
}

} // namespace
