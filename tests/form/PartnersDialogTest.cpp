// Choosing a trading partner: kestrane --partner, the choice remembered
// from the Ctrl+T dialog, the dialog's list, its profile form with the
// profile's checks at the fields, and the window's title.
#include "form/PartnersDialog.h"
#include "form/FieldMarker.h"
#include "form/PartnerChoice.h"
#include "form/Startup.h"
#include "form/frmKestrane.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/WindowDriving.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kestrane {
namespace {

using partner::PartnerProfile;
using testing::ModalAnswers;
using testing::Press;

// The whole title while the window has no partner. With one, the tests below expect " - ", the
// partner's name and its usage in brackets after it, as in "Generate EDI X12 810 - ACME Retail,
// Inc. (test)".
constexpr const char* kTitle = "Generate EDI X12 810";

// Each case gets config folders of its own, so neither a profile nor the
// remembered choice reaches the next.
class Partners : public ::testing::Test {
protected:
    // The variable has to point at the temporary folder before a test body writes a profile or
    // remembers a choice, since both are kept below the config folder. If the folder could not be
    // made, the assertion stops the case before the environment is touched.
    void SetUp() override
    {
        ASSERT_TRUE(config_.isValid());
        // qgetenv gives an empty array for a variable that is not set, so TearDown then puts back
        // an empty value, which the XDG convention treats like an unset one.
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }

    // A complete profile that passes the checks, so a test needs to spoil or change just the value
    // it is about. Usage is left at its default, which the titles and the list show as "test". The
    // id is a parameter because the profile's file is named after it: two ids give two profiles
    // with otherwise equal values.
    static PartnerProfile Acme(const QString& id = QStringLiteral("acme"))
    {
        PartnerProfile p;
        p.id = id;
        p.name = QStringLiteral("ACME Retail, Inc.");
        p.senderQualifier = QStringLiteral("ZZ");
        p.senderId = QStringLiteral("SUPPLIER01");
        p.receiverQualifier = QStringLiteral("01");
        p.receiverId = QStringLiteral("123456789");
        p.groupSender = QStringLiteral("SUPPLIER01");
        p.groupReceiver = QStringLiteral("ACMEAP");
        return p;
    }

    // A profile file as a clerk might have left it: SenderId holds "*".
    static void WriteBadProfile(const QString& id)
    {
        // Nothing has made the partners' folder yet when a test begins with this helper. A failed
        // assertion here leaves the helper alone, not the test that called it.
        ASSERT_TRUE(QDir().mkpath(partner::PartnersFolder()));
        // The bytes are written by hand, not through WritePartnerProfile, so that the file holds
        // exactly this text with its "*". The QFile closes, and so flushes, when the helper
        // returns, before the test reads the profile.
        QFile file(partner::PartnerProfilePath(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Partner]\nName=Bad Buyer\n[Interchange]\nSenderQualifier=ZZ\nSenderId=SUP*01\n"
                   "ReceiverQualifier=01\nReceiverId=123456789\n[Group]\nSenderCode=SUPPLIER01\n"
                   "ReceiverCode=BADAP\n");
    }

    // Being a member, the folder outlives TearDown: the variable is put back first, then the
    // folder and what the case wrote in it are deleted with the fixture.
    QTemporaryDir config_;
    QByteArray saved_;
};

// The window as start-up leaves it once its event loop ran, with the
// messages it showed.
std::vector<testing::SeenMessage> Start(frmKestrane& window, const std::vector<const char*>& arguments)
{
    // The arguments come without the program's name. This takes the same two steps as a real
    // start, reading the command line and then showing the window, but without RunKestrane, so a
    // partner that RunKestrane would refuse can reach the window here.
    const StartupRequest request = ReadCommandLine(arguments);
    EXPECT_EQ(request.action, StartupRequest::Action::OpenWindow) << request.refusal;
    // No answers are handed in, so the caller gets back whatever messages came up and must judge
    // them itself: most cases want none, the failing ones want exactly one.
    return ModalAnswers().Run([&] {
        ShowStartupWindow(window, request);
        // Handles what showing the window left in the event queue while Run is still collecting
        // messages. Without it, a message posted for later would be missed or would turn up in the
        // middle of the next step.
        QCoreApplication::processEvents();
    });
}

// Gives a text for both states, so that a table can compare "acme" and "(none)" in one column, and
// no test reads an id from a window that has no partner.
QString PartnerId(const frmKestrane& window)
{
    return window.Partner() ? window.Partner()->id : QStringLiteral("(none)");
}

// Needs no config folder: this is about reading the arguments alone. No profile is written for
// "acme" or "acme-2" and they are still accepted, so whether a partner exists is a later question,
// asked in the tests below.
TEST(StartupCommandLine, PartnerTakesOneIdOrNone)
{
    struct Case {
        std::vector<const char*> arguments;
        bool refused;
        std::string said; // the partner asked for, or a part of the refusal
    };
    // An id may hold a hyphen, as in "acme-2", but not begin with one, so "-x" is refused instead
    // of being taken as a partner. A dot or a slash is refused too, which keeps "acme.ini" and
    // "../acme" from being taken as ids. "none" comes through as an ordinary value at this stage,
    // and a file named after the id does not disturb it.
    const Case cases[] = {
        {{"--partner", "acme"}, false, "acme"},
        {{"--partner=acme-2"}, false, "acme-2"},
        {{"--partner", "none"}, false, "none"},
        {{"--partner", "acme", "PO.x12"}, false, "acme"},
        {{"--partner"}, true, "needs a partner's id"},
        {{"--partner="}, true, "needs a partner's id"},
        {{"--partner", "-x"}, true, "is no partner's id"},
        {{"--partner", "acme.ini"}, true, "is no partner's id"},
        {{"--partner", "../acme"}, true, "is no partner's id"},
        {{"--partner", "a", "--partner", "b"}, true, "given twice"},
        {{"--sent", "--partner", "acme"}, true, "--sent"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments)
            shown += std::string(argument) + " ";
        SCOPED_TRACE("kestrane " + shown);
        const StartupRequest request = ReadCommandLine(c.arguments);
        if (c.refused) {
            EXPECT_EQ(request.action, StartupRequest::Action::Refuse);
            EXPECT_NE(request.refusal.find(c.said), std::string::npos) << request.refusal;
        } else {
            EXPECT_EQ(request.action, StartupRequest::Action::OpenWindow) << request.refusal;
            // The fallback text makes a missing partner fail with a readable difference, instead
            // of reading an empty optional.
            EXPECT_EQ(request.partner.value_or("(not given)"), c.said);
        }
    }
    // An absent value and "none" are different answers: absent leaves the choice to what was
    // remembered, while "none" asks for no partner even if one is remembered.
    EXPECT_FALSE(ReadCommandLine(std::vector<const char*>{"PO.x12"}).partner)
        << "without --partner, the remembered one";
}

TEST_F(Partners, StartUpTakesTheCommandLinesPartnerElseTheRememberedOneElseNone)
{
    // Two profiles that differ in name and usage, so the title alone shows which one the window
    // took: the default usage reads "(test)" and 'P' reads "(production)".
    partner::WritePartnerProfile(Acme());
    PartnerProfile production = Acme(QStringLiteral("beta"));
    production.name = QStringLiteral("Beta Stores");
    production.usage = QLatin1Char('P');
    production.receiverId = QStringLiteral("BETA");
    partner::WritePartnerProfile(production);

    struct Case {
        const char* remembered; // "" for none
        std::vector<const char*> arguments;
        QString partner;
        QString title;
    };
    // The third row traced: "acme" is remembered and the arguments ask for "beta", so the window
    // has beta and the title says "Beta Stores (production)", yet "acme" must still be the
    // remembered id afterwards. The last row shows that "none" also beats a remembered partner.
    const Case cases[] = {
        {"", {}, "(none)", kTitle},
        {"acme", {}, "acme", QStringLiteral("%1 - ACME Retail, Inc. (test)").arg(kTitle)},
        {"acme", {"--partner", "beta"}, "beta", QStringLiteral("%1 - Beta Stores (production)").arg(kTitle)},
        {"", {"--partner", "acme"}, "acme", QStringLiteral("%1 - ACME Retail, Inc. (test)").arg(kTitle)},
        {"acme", {"--partner", "none"}, "(none)", kTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("remembered \"") + c.remembered + "\", " + std::to_string(c.arguments.size())
                     + " arguments");
        // The rows share one config folder, as the fixture is made per test and not per row.
        // Writing the choice anew each time, the empty one included, clears what the row before
        // left behind.
        ASSERT_TRUE(RememberPartnerId(QString::fromLatin1(c.remembered)));
        frmKestrane window;
        const auto seen = Start(window, c.arguments);
        // Both profiles can be read, so a start here has nothing to say, and any message fails the
        // row with its own text.
        for (const testing::SeenMessage& message : seen)
            ADD_FAILURE() << message.text.toStdString();
        EXPECT_EQ(PartnerId(window), c.partner);
        EXPECT_EQ(window.windowTitle(), c.title);
        // --partner is for this run only.
        EXPECT_EQ(RememberedPartnerId(), QString::fromLatin1(c.remembered));
    }
}

TEST_F(Partners, AProfileThatCannotBeReadIsNamedAndNotUsed)
{
    WriteBadProfile(QStringLiteral("bad"));
    struct Case {
        const char* remembered;
        std::vector<const char*> arguments;
        QString names; // what the message's details name
    };
    // Three ways to miss a usable profile: a remembered one whose file holds a bad value, the same
    // one asked for on the command line, and a remembered id with no file at all. In the first,
    // the file's line SenderId=SUP*01 must come back as section, key, value and the character at
    // fault.
    const Case cases[] = {
        {"bad", {}, "[Interchange] SenderId: \"SUP*01\" holds \"*\""},
        {"", {"--partner", "bad"}, "[Interchange] SenderId"},
        {"gone", {}, "There is no profile of this name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered);
        ASSERT_TRUE(RememberPartnerId(QString::fromLatin1(c.remembered)));
        frmKestrane window;
        const auto seen = Start(window, c.arguments);
        // Has to be fatal, because the lines after it read seen[0], which does not exist if no
        // message was shown.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.contains(QStringLiteral("cannot be used"))) << seen[0].text.toStdString();
        EXPECT_TRUE(seen[0].informative.contains(QStringLiteral("Ctrl+T")));
        EXPECT_TRUE(seen[0].details.contains(partner::PartnersFolder())) << seen[0].details.toStdString();
        EXPECT_TRUE(seen[0].details.contains(c.names)) << seen[0].details.toStdString();
        // A failed start leaves the window usable without a partner; it must not keep half of a
        // profile or its name in the title.
        EXPECT_FALSE(window.Partner());
        EXPECT_EQ(window.windowTitle(), kTitle);
    }
}

// Runs kestrane's start-up with arguments and gives its exit status and what
// it wrote to standard error.
std::pair<int, std::string> RunRefused(std::vector<std::string> arguments)
{
    // The pointers lead into the strings of arguments and program, so both must stay alive and
    // unchanged until RunKestrane returns; arguments is taken by value for that. The closing null
    // pointer follows the convention for argv and is not counted: for "--partner ghost" there are
    // four entries and argc is 3.
    std::vector<char*> argv;
    std::string program = "kestrane";
    argv.push_back(program.data());
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QTemporaryDir folder;
    const std::string errPath = QFile::encodeName(folder.filePath(QStringLiteral("err"))).toStdString();
    // Flushed before the switch, so that text still waiting in the stream goes to the real
    // standard error and not into the file that is compared.
    std::cerr.flush();
    // Standard error is redirected at the descriptor, which catches text written through
    // std::cerr, C stdio or Qt alike. The duplicate kept here is the way back to the old target. A
    // file takes output of any length, where a pipe that nobody reads could fill and block the
    // run.
    const int saved = ::dup(STDERR_FILENO);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(err, 0);
    ::dup2(err, STDERR_FILENO);
    ::close(err);
    const int status = RunKestrane(static_cast<int>(argv.size() - 1), argv.data());
    // The same flush on the way back: what the run wrote must reach the file before the descriptor
    // is restored, or it would appear on the real standard error and be missing from the result.
    std::cerr.flush();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::ifstream in(errPath);
    std::ostringstream text;
    text << in.rdbuf();
    return {status, text.str()};
}

TEST_F(Partners, TheCommandLinesUnknownOrBadPartnerIsRefusedBeforeAnyWindow)
{
    WriteBadProfile(QStringLiteral("bad"));
    partner::WritePartnerProfile(Acme());
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said;
    };
    // The first two ids are well formed and fail at the profile, so the answer names the file.
    // "no/such" already fails as an argument, so it is answered with the usage line. The list of
    // partners names "bad" as well: a profile counts as there even if it cannot be read.
    const Case cases[] = {
        {{"--partner", "ghost"}, {"ghost.ini", "There is no profile of this name", "The partners are: acme, bad."}},
        {{"--partner", "bad"}, {"bad.ini: [Interchange] SenderId"}},
        {{"--partner", "no/such"}, {"is no partner's id", "usage: kestrane"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto [status, err] = RunRefused(c.arguments);
        // All three refusals end with the same exit status, whether the argument or the profile
        // was at fault.
        EXPECT_EQ(status, 2);
        for (const std::string& part : c.said)
            EXPECT_NE(err.find(part), std::string::npos) << err;
    }
}

// Presses Ctrl+T in the window and runs answers over what it opens.
// The window is made active first: a shortcut reaches only the active window.
std::vector<testing::SeenMessage> PressCtrlT(frmKestrane& window, std::deque<ModalAnswers::Answer> answers)
{
    // A window from Start has been shown already; this covers one that a test has built but not
    // shown.
    if (!window.isVisible())
        window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    bool opened = false;
    // Wraps the caller's first answer to note whether the first thing to open was the partners
    // dialog. The old answer is moved into the wrapper before the wrapper takes its place in the
    // queue, so answers must hold at least one entry. Holding opened by reference works because
    // the wrapper runs inside Run, before this function returns.
    answers.front() = [first = std::move(answers.front()), &opened](QWidget* modal) {
        opened = qobject_cast<PartnersDialog*>(modal) != nullptr;
        first(modal);
    };
    // The answers are used in the order in which modal windows open, and these nest: a first
    // answer that clicks Add waits inside that click while the second one deals with the form, and
    // goes on after the form has closed. Tests rely on this when they read the list right after
    // the click.
    auto seen = ModalAnswers().Run([&] { QTest::keyClick(window.focusWidget(), Qt::Key_T, Qt::ControlModifier); },
                                   std::move(answers));
    EXPECT_TRUE(opened) << "Ctrl+T opened no Trading partners dialog";
    return seen;
}

// The list's rows as "name|id|usage".
QStringList Rows(QWidget* dialog)
{
    QStringList rows;
    auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("lstPartners"));
    EXPECT_NE(list, nullptr);
    // EXPECT_NE does not leave the function, and an ASSERT cannot be used in one that returns a
    // value, so the null list needs its own way out.
    if (list == nullptr)
        return rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows << item->text(0) + u'|' + item->text(1) + u'|' + item->text(2);
    }
    return rows;
}

// Finds a row by the id stored with it, not by the text it shows, so a profile whose name cannot
// be read is still found. An empty id selects the row for no partner.
void Select(QWidget* dialog, const QString& id)
{
    auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("lstPartners"));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, Qt::UserRole).toString() == id) {
            list->setCurrentItem(list->topLevelItem(i));
            return;
        }
    ADD_FAILURE() << "no row for " << id.toStdString();
}

void Click(QWidget* dialog, const char* name)
{
    auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    // A click on a disabled button does nothing in Qt, so without this check a test would go on
    // and fail later, at a place that does not show the cause.
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

void Type(QWidget* form, const char* name, const QString& text)
{
    auto* box = form->findChild<QLineEdit*>(QLatin1String(name));
    ASSERT_NE(box, nullptr) << name;
    // Replaces the whole text at once and sends no key presses. Qt then emits textChanged but not
    // textEdited, so a form that is to follow its fields in these tests must listen to the former.
    // It also gets past a read-only field, which a clerk could not.
    box->setText(text);
}

// What the form shows under a field; empty while it is hidden.
QString ProblemAt(QWidget* form, const char* field)
{
    auto* label = form->findChild<QLabel*>(QStringLiteral("lblProblem") + QLatin1String(field));
    EXPECT_NE(label, nullptr) << field;
    // isHidden asks about the label itself, whereas isVisible would also be false when a parent is
    // not on screen, and a problem that is set would then read as none.
    return label != nullptr && !label->isHidden() ? label->text() : QString();
}

// Answers the file dialog of that name and mode by picking path (a folder, or a file in its folder).
ModalAnswers::Answer Pick(const char* name, QFileDialog::FileMode mode, const QString& path)
{
    // The answer runs long after Pick has returned, so it captures copies. The name is copied as a
    // pointer only and must point to text that lasts, such as the literals used here.
    return [=](QWidget* picker) {
        auto* dialog = qobject_cast<QFileDialog*>(picker);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(picker->objectName(), QLatin1String(name));
        EXPECT_EQ(dialog->fileMode(), mode);
        // A folder to be chosen is opened itself, while for a file its folder is opened and the
        // file selected in it: "/x/a.sef" gives the directory "/x".
        dialog->setDirectory(mode == QFileDialog::Directory ? path : QFileInfo(path).path());
        dialog->selectFile(path);
        // QFileDialog declares accept as protected, but it is public in QDialog, hence the cast.
        // As the function is virtual, the file dialog's own version still runs and takes the
        // selection.
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Fills the eight text fields a new partner needs. Usage, line end, folders, guideline and the 997
// switches stay as the form first shows them, so a test that cares about those sets them itself
// after this call.
void FillForm(QWidget* form, const PartnerProfile& p)
{
    Type(form, "txtId", p.id);
    Type(form, "txtName", p.name);
    Type(form, "txtSenderQualifier", p.senderQualifier);
    Type(form, "txtSenderId", p.senderId);
    Type(form, "txtReceiverQualifier", p.receiverQualifier);
    Type(form, "txtReceiverId", p.receiverId);
    Type(form, "txtGroupSender", p.groupSender);
    Type(form, "txtGroupReceiver", p.groupReceiver);
}

// The blocks each open a window of their own but share the config folder: the acme profile written
// first, with its eaches guideline, also serves the second and third blocks, until the last one
// overwrites it with a guideline that does not exist.
TEST_F(Partners, ThePartnersGuidelineChecksTheFieldsBesideTheCommandLines)
{
    PartnerProfile acme = Acme();
    // Eaches only; the line typed below comes in cases. (With a partner the
    // window starts as a new invoice, without the sample's lines.)
    const auto typeCases = [](frmKestrane& window) {
        testing::Box(&window, QStringLiteral("txtCatalogNo(0)"))->setText(QStringLiteral("X1"));
        testing::Box(&window, QStringLiteral("txtUnit(0)"))->setText(QStringLiteral("CA"));
    };
    acme.guideline = QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef");
    partner::WritePartnerProfile(acme);
    {
        frmKestrane window;
        const auto seen = Start(window, {"--partner", "acme"});
        EXPECT_TRUE(seen.empty());
        typeCases(window);
        EXPECT_TRUE(IsMarked(testing::Box(&window, QStringLiteral("txtUnit(0)"))));
    }
    {
        frmKestrane window;
        const auto seen = Start(
            window, {"--partner-guideline", KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef", "--partner", "acme"});
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(PartnerId(window), QStringLiteral("acme"));
        typeCases(window);
        // Two fields tell the two guidelines apart: the profile's objects to CA in txtUnit(0), the
        // one from the command line to NET 30 in txtTermsDesc. Both marks together show that
        // neither guideline replaced the other.
        testing::Box(&window, QStringLiteral("txtTermsDesc"))->setText(QStringLiteral("NET 30"));
        EXPECT_TRUE(IsMarked(testing::Box(&window, QStringLiteral("txtUnit(0)")))) << "the profile's guideline applies";
        EXPECT_TRUE(IsMarked(testing::Box(&window, QStringLiteral("txtTermsDesc"))))
            << "and the command line's beside it";
        // A partner without a guideline, chosen in the dialog, leaves the command line's for the run.
        PartnerProfile plain = Acme(QStringLiteral("plain"));
        plain.receiverId = QStringLiteral("PLAIN");
        partner::WritePartnerProfile(plain);
        PressCtrlT(window, {[&](QWidget* dialog) {
                       Select(dialog, QStringLiteral("plain"));
                       Click(dialog, "cmdChoose");
                   }});
        EXPECT_EQ(PartnerId(window), QStringLiteral("plain"));
        // The unit still says CA and nothing was typed again, so the mark can only have gone
        // because choosing a partner checks the fields anew. The mark on the terms stays, since
        // its guideline belongs to the run and not to the partner.
        EXPECT_FALSE(IsMarked(testing::Box(&window, QStringLiteral("txtUnit(0)"))));
        EXPECT_TRUE(IsMarked(testing::Box(&window, QStringLiteral("txtTermsDesc"))));
    }
    {
        // Chosen in the dialog, a partner without a guideline takes the last one's away.
        PartnerProfile plain = Acme(QStringLiteral("plain"));
        plain.receiverId = QStringLiteral("PLAIN");
        partner::WritePartnerProfile(plain);
        frmKestrane window;
        Start(window, {"--partner", "acme"});
        typeCases(window);
        // Fatal, because the check after the choice proves nothing unless the mark was there
        // before it.
        ASSERT_TRUE(IsMarked(testing::Box(&window, QStringLiteral("txtUnit(0)"))));
        PressCtrlT(window, {[&](QWidget* dialog) {
                       Select(dialog, QStringLiteral("plain"));
                       Click(dialog, "cmdChoose");
                   }});
        EXPECT_EQ(PartnerId(window), QStringLiteral("plain"));
        EXPECT_FALSE(IsMarked(testing::Box(&window, QStringLiteral("txtUnit(0)"))));
    }
    {
        // A guideline gone since the profile was written: said, and the partner still chosen.
        acme.guideline = QStringLiteral("gone-810.sef");
        partner::WritePartnerProfile(acme);
        frmKestrane window;
        const auto seen = Start(window, {"--partner", "acme"});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.contains(QStringLiteral("The guideline of ACME Retail, Inc. cannot be used")))
            << seen[0].text.toStdString();
        // The message leads the clerk to the profile's file, where the guideline is named, and its
        // details give the guideline that is gone. Unlike an unreadable profile, this one stays
        // the window's partner, just without the extra checks.
        EXPECT_TRUE(seen[0].informative.contains(partner::PartnerProfilePath(QStringLiteral("acme"))));
        EXPECT_TRUE(seen[0].details.contains(QStringLiteral("gone-810.sef"))) << seen[0].details.toStdString();
        EXPECT_EQ(PartnerId(window), QStringLiteral("acme"));
        typeCases(window);
        EXPECT_FALSE(IsMarked(testing::Box(&window, QStringLiteral("txtUnit(0)"))));
    }
}

TEST_F(Partners, CtrlTOpensTheListWithNoPartnerFirst)
{
    partner::WritePartnerProfile(Acme());
    PartnerProfile production = Acme(QStringLiteral("beta"));
    production.name = QStringLiteral("Beta Stores");
    production.usage = QLatin1Char('P');
    partner::WritePartnerProfile(production);
    WriteBadProfile(QStringLiteral("bad"));
    auto window = testing::OpenWindow();
    QStringList rows;
    // Starts with the value that fails, so the test cannot pass if the answer never gets to look
    // at the button.
    bool chooseBad = true;
    QString title;
    PressCtrlT(*window, {[&](QWidget* dialog) {
        title = dialog->windowTitle();
        rows = Rows(dialog);
        Select(dialog, QStringLiteral("bad"));
        chooseBad = dialog->findChild<QPushButton*>(QStringLiteral("cmdChoose"))->isEnabled();
        qobject_cast<QDialog*>(dialog)->reject();
    }});
    EXPECT_EQ(title, QStringLiteral("Trading partners"));
    // After the row for no partner, the order follows the ids (acme, bad, beta) and not the names
    // shown. The unreadable profile keeps its place with its id, but has no usage to show.
    EXPECT_EQ(rows, QStringList({QStringLiteral("No partner (sample envelope)||"),
                                 QStringLiteral("ACME Retail, Inc.|acme|test"),
                                 QStringLiteral("(cannot be used: Edit to correct it)|bad|"),
                                 QStringLiteral("Beta Stores|beta|production")}));
    EXPECT_FALSE(chooseBad) << "a profile that cannot be read cannot be chosen";
    EXPECT_FALSE(window->Partner());
}

TEST_F(Partners, AddWithBadValuesShowsTheChecksAtTheFieldsAndWritesNothing)
{
    auto window = testing::OpenWindow();
    // Four values are wrong, each in its own way: "none" is the word for no partner, "sup*01" has
    // small letters and a "*", "QQ" is not accepted as a qualifier, and the group's receiver is
    // empty. The name stays good, to show that a field without a fault gets no message.
    PartnerProfile bad = Acme(QStringLiteral("none"));
    bad.senderId = QStringLiteral("sup*01");
    bad.receiverQualifier = QStringLiteral("QQ");
    bad.groupReceiver = QString();
    std::map<std::string, QString> shown;
    bool stayedOpen = false;
    PressCtrlT(*window, {[&](QWidget* dialog) {
                             Click(dialog, "cmdAdd");
                             qobject_cast<QDialog*>(dialog)->reject();
                         },
                         [&](QWidget* form) {
                             EXPECT_EQ(ProblemAt(form, "SenderId"), QString()) << "no check before a first Save";
                             FillForm(form, bad);
                             Click(form, "cmdSave");
                             // Looked at right after Save, because a Save that succeeds closes the
                             // form. The messages also have to be read here, while the form still
                             // exists.
                             stayedOpen = form->isVisible();
                             for (const char* field : {"Id", "Name", "SenderId", "ReceiverQualifier", "GroupReceiver"})
                                 shown[field] = ProblemAt(form, field);
                             shown["SenderId spoken"]
                                 = form->findChild<QLineEdit*>(QStringLiteral("txtSenderId"))->accessibleDescription();
                             // The checks follow the fields from now on.
                             Type(form, "txtSenderId", QStringLiteral("SUP01"));
                             shown["SenderId corrected"] = ProblemAt(form, "SenderId");
                             qobject_cast<QDialog*>(form)->reject();
                         }});
    EXPECT_TRUE(stayedOpen);
    // The profile's own checks, word for word.
    PartnerProfile checked = bad;
    // The id gets a plain value so that the profile's checks are asked about the other fields. The
    // message for "none" is looked for by its wording further down.
    checked.id = QStringLiteral("x");
    std::map<QString, QString> expected;
    for (const partner::ProfileProblem& problem : partner::CheckPartnerProfile(checked))
        expected[problem.key] = problem.text;
    EXPECT_EQ(shown["SenderId"], expected[QStringLiteral("Interchange/SenderId")]);
    EXPECT_TRUE(shown["SenderId"].contains(QStringLiteral("small letter"))) << shown["SenderId"].toStdString();
    EXPECT_EQ(shown["SenderId spoken"], shown["SenderId"]) << "a screen reader says it with the field";
    EXPECT_EQ(shown["ReceiverQualifier"], expected[QStringLiteral("Interchange/ReceiverQualifier")]);
    EXPECT_EQ(shown["GroupReceiver"], expected[QStringLiteral("Group/ReceiverCode")]);
    EXPECT_TRUE(shown["Id"].contains(QStringLiteral("stands for no partner"))) << shown["Id"].toStdString();
    EXPECT_EQ(shown["Name"], QString());
    EXPECT_EQ(shown["SenderId corrected"], QString());
    EXPECT_TRUE(QDir(partner::PartnersFolder()).entryList(QDir::Files).isEmpty())
        << "nothing is written while a value is wrong";
    // No partner was chosen either, so the file for the remembered choice must not have come into
    // being.
    EXPECT_FALSE(QFileInfo::exists(ChoiceSettingsPath()));
}

// A guideline that cannot be read, and a folder's name the profile cannot
// hold (the acknowledgments' folder as the invoices'), are refused at their
// field, and nothing is written.
TEST_F(Partners, APathThatCannotBeUsedIsShownAtItsFieldAndNothingIsWritten)
{
    auto window = testing::OpenWindow();
    struct Case {
        const char* field;
        QString text;
        QStringList said;
    };
    const QString choose = QStringLiteral("Choose the partner's 810 guideline");
    // The last row traced: the id is acme and the outbound field is left empty, so invoices go to
    // the default folder Kestrane/acme/outbound below the documents. Typing that same folder for
    // inbound is a clash, though the form shows no outbound folder, and the message names the
    // inbound folder to use instead.
    const Case cases[] = {
        {"Guideline",
         QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/not-x12.txt"),
         {QStringLiteral("not-x12.txt"), choose}},
        {"Guideline", QStringLiteral("/no/such/partner.sef"), {QStringLiteral("/no/such/partner.sef"), choose}},
        {"Outbound", QStringLiteral("/srv/edi\tout"), {QStringLiteral("control character")}},
        {"Inbound", QStringLiteral("/srv/edi\tin"), {QStringLiteral("control character")}},
        // The partner's acknowledgments would be our own 810s and 997s.
        {"Inbound",
         partner::DocumentsFolder() + QStringLiteral("/Kestrane/acme/outbound"),
         {QStringLiteral("is the outbound folder too"), QStringLiteral("Documents/Kestrane/acme/inbound")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString shown;
        bool stayedOpen = false;
        PressCtrlT(*window, {[&](QWidget* dialog) {
                                 Click(dialog, "cmdAdd");
                                 qobject_cast<QDialog*>(dialog)->reject();
                             },
                             [&](QWidget* form) {
                                 FillForm(form, Acme());
                                 // The field's name serves twice: "Inbound" gives the box
                                 // txtInbound here and the label lblProblemInbound in ProblemAt.
                                 // Everything else comes from Acme() and is valid, so a refusal is
                                 // due to this one value.
                                 Type(form, (std::string("txt") + c.field).c_str(), c.text);
                                 Click(form, "cmdSave");
                                 stayedOpen = form->isVisible();
                                 shown = ProblemAt(form, c.field);
                                 qobject_cast<QDialog*>(form)->reject();
                             }});
        EXPECT_TRUE(stayedOpen);
        for (const QString& said : c.said)
            EXPECT_TRUE(shown.contains(said)) << shown.toStdString();
        EXPECT_FALSE(QFileInfo::exists(partner::PartnerProfilePath(QStringLiteral("acme"))));
    }
}

TEST_F(Partners, AddWritesAProfileThatReadsBackAndChooseIsTheWindowsAndRemembered)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString guideline = QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef");
    const QString outbound = files.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outbound));
    const QString inbound = files.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(inbound));
    auto window = testing::OpenWindow();
    // The sample invoice's unit is not marked while the shipped guideline checks alone. This makes
    // the mark found after the choice the work of the partner's guideline.
    ASSERT_FALSE(IsMarked(testing::Box(window.get(), QStringLiteral("txtUnit(0)"))));
    QStringList rows;
    const auto seen = PressCtrlT(
        *window, {[&](QWidget* dialog) {
                      Click(dialog, "cmdAdd");
                      rows = Rows(dialog);
                      // The new partner is selected: Choose takes it.
                      Click(dialog, "cmdChoose");
                  },
                  [&](QWidget* form) {
                      FillForm(form, Acme());
                      form->findChild<QComboBox*>(QStringLiteral("cboLineEnd"))->setCurrentIndex(1);
                      form->findChild<QCheckBox*>(QStringLiteral("chkAcknowledgment"))->setChecked(true);
                      EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("chkExpect997"))->isChecked());
                      EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("chkSend997"))->isChecked())
                          << "a new partner is sent a 997 for its orders unless it wants none";
                      form->findChild<QCheckBox*>(QStringLiteral("chkExpect997"))->setChecked(true);
                      // The three file dialogs open in the order of these clicks, and the Pick
                      // answers at the end of the list must follow the same order. Pick checks
                      // each dialog's object name, so a mix-up is reported.
                      Click(form, "cmdChooseOutbound");
                      Click(form, "cmdChooseInbound");
                      Click(form, "cmdChooseGuideline");
                      Click(form, "cmdSave");
                  },
                  Pick("dlgChooseOutbound", QFileDialog::Directory, outbound),
                  Pick("dlgChooseInbound", QFileDialog::Directory, inbound),
                  Pick("dlgChooseGuideline", QFileDialog::ExistingFile, guideline)});
    for (const testing::SeenMessage& message : seen)
        ADD_FAILURE() << message.text.toStdString();
    EXPECT_EQ(rows, QStringList({QStringLiteral("No partner (sample envelope)||"),
                                 QStringLiteral("ACME Retail, Inc.|acme|test")}));

    const PartnerProfile read = partner::ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(read.name, QStringLiteral("ACME Retail, Inc.")) << "a name with a comma comes back whole";
    EXPECT_EQ(read.senderId, QStringLiteral("SUPPLIER01"));
    EXPECT_EQ(read.receiverQualifier, QStringLiteral("01"));
    EXPECT_EQ(read.groupReceiver, QStringLiteral("ACMEAP"));
    EXPECT_EQ(read.lineEnd, partner::LineEnd::Lf);
    EXPECT_TRUE(read.acknowledgmentRequested);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link and the file dialog may spell the path differently. They are empty for a path that does
    // not exist, which is one reason the folders were created beforehand.
    EXPECT_EQ(QFileInfo(partner::OutboundFolder(read)).canonicalFilePath(), QFileInfo(outbound).canonicalFilePath());
    EXPECT_EQ(QFileInfo(partner::InboundFolder(read)).canonicalFilePath(), QFileInfo(inbound).canonicalFilePath());
    EXPECT_TRUE(read.expect997);
    EXPECT_TRUE(read.send997);
    EXPECT_EQ(QFileInfo(partner::GuidelinePath(read)).canonicalFilePath(), QFileInfo(guideline).canonicalFilePath());

    EXPECT_EQ(PartnerId(*window), QStringLiteral("acme"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("%1 - ACME Retail, Inc. (test)").arg(kTitle));
    EXPECT_EQ(RememberedPartnerId(), QStringLiteral("acme"));
    // Also confirms that the choice is written inside this case's own config folder and not in the
    // user's.
    EXPECT_EQ(ChoiceSettingsPath(), config_.filePath(QStringLiteral("Kestrane/Kestrane.conf")));
    EXPECT_TRUE(QFileInfo::exists(ChoiceSettingsPath()));
    // The partner's guideline checks the fields: it takes eaches, the sample invoice has cases.
    EXPECT_TRUE(IsMarked(testing::Box(window.get(), QStringLiteral("txtUnit(0)"))));

    // A second window starts with the remembered partner.
    {
        // Built while the first window is still open, so the choice has to be on disk as soon as
        // Choose is clicked, not when a window closes.
        frmKestrane second;
        Start(second, {});
        EXPECT_EQ(PartnerId(second), QStringLiteral("acme"));
        EXPECT_EQ(second.windowTitle(), window->windowTitle());
    }

    // No partner: the sample envelope, the window's own title, the shipped guideline alone; remembered too.
    PressCtrlT(*window, {[&](QWidget* dialog) {
        Select(dialog, QString());
        Click(dialog, "cmdChoose");
    }});
    EXPECT_FALSE(window->Partner());
    EXPECT_EQ(window->windowTitle(), kTitle);
    EXPECT_FALSE(IsMarked(testing::Box(window.get(), QStringLiteral("txtUnit(0)"))));
    frmKestrane third;
    Start(third, {});
    EXPECT_FALSE(third.Partner());
}

TEST_F(Partners, EditRewritesTheProfileAndTheWindowTakesItAsItNowIs)
{
    // Keys the form once had no field for, and one it never shows.
    PartnerProfile acme = Acme();
    // None of these values is touched in the form below. They are set away from what a new profile
    // holds, so a Save that built the profile from the changed fields alone would lose them and be
    // noticed.
    acme.inbound = QStringLiteral("/srv/edi/acme/in");
    acme.expect997 = true;
    acme.send997 = false;
    acme.lastControlNumber = 41;
    partner::WritePartnerProfile(acme);
    ASSERT_TRUE(RememberPartnerId(QStringLiteral("acme")));
    frmKestrane window;
    Start(window, {});
    ASSERT_EQ(PartnerId(window), QStringLiteral("acme"));
    // A guideline kept beside the profiles.
    const QString beside = partner::PartnersFolder() + QStringLiteral("/guidelines/acme-810.sef");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(beside).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef"), beside));
    QString idShown;
    bool idReadOnly = false;
    QStringList rows;
    PressCtrlT(window, {[&](QWidget* dialog) {
                            Select(dialog, QStringLiteral("acme"));
                            Click(dialog, "cmdEdit");
                            rows = Rows(dialog);
                            // The dialog is left without Choose. The window's new title at the end
                            // therefore comes from the saved edit itself: a profile that is in use
                            // is taken over when it is rewritten.
                            qobject_cast<QDialog*>(dialog)->reject();
                        },
                        [&](QWidget* form) {
                            auto* id = form->findChild<QLineEdit*>(QStringLiteral("txtId"));
                            idShown = id->text();
                            idReadOnly = id->isReadOnly();
                            EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("txtName"))->text(),
                                      QStringLiteral("ACME Retail, Inc."));
                            Type(form, "txtName", QStringLiteral("ACME Retail Corp."));
                            auto* usage = form->findChild<QComboBox*>(QStringLiteral("cboUsage"));
                            // Picks the entry by the value stored with it, so neither its position
                            // nor its wording matters here.
                            usage->setCurrentIndex(usage->findData(QStringLiteral("P")));
                            Click(form, "cmdChooseGuideline");
                            Click(form, "cmdSave");
                        },
                        Pick("dlgChooseGuideline", QFileDialog::ExistingFile, beside)});
    EXPECT_EQ(idShown, QStringLiteral("acme"));
    EXPECT_TRUE(idReadOnly);
    EXPECT_EQ(rows, QStringList({QStringLiteral("No partner (sample envelope)||"),
                                 QStringLiteral("ACME Retail Corp.|acme|production")}));
    const PartnerProfile read = partner::ReadPartnerProfile(QStringLiteral("acme"));
    EXPECT_EQ(read.name, QStringLiteral("ACME Retail Corp."));
    EXPECT_EQ(read.usage, QLatin1Char('P'));
    EXPECT_EQ(read.receiverId, QStringLiteral("123456789"));
    EXPECT_EQ(read.guideline, QStringLiteral("guidelines/acme-810.sef")) << "named relative to the profiles";
    EXPECT_EQ(partner::GuidelinePath(read), beside);
    EXPECT_EQ(read.inbound, QStringLiteral("/srv/edi/acme/in")) << "a key the clerk did not change is kept";
    EXPECT_TRUE(read.expect997);
    EXPECT_FALSE(read.send997);
    EXPECT_EQ(read.lastControlNumber, std::optional<std::uint32_t>(41)) << "the number kept for a new sent log";
    EXPECT_EQ(read.firstControlNumber, acme.firstControlNumber);
    EXPECT_EQ(read.version, acme.version);
    EXPECT_EQ(read.lineEnd, acme.lineEnd);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("%1 - ACME Retail Corp. (production)").arg(kTitle));
}

// The acknowledgment folder and the two 997 switches, as the form shows
// them and as it writes them back: an unchanged Save rewrites the file byte
// for byte, and each change reaches its key.
TEST_F(Partners, TheAcknowledgmentKeysGoThroughTheFormBothWays)
{
    struct Case {
        const char* what;
        QString inbound;
        bool expect997;
        bool send997;
    };
    const Case cases[] = {
        {"the defaults", QString(), false, true},
        {"a folder of its own, a 997 expected, none sent", QStringLiteral("/srv/edi/acme/in"), true, false},
        {"a folder beside the profiles, neither", QStringLiteral("acme/in"), false, false},
        {"no folder, both", QString(), true, true},
    };
    // One window serves all rows. It never has a partner, as the dialog is always left by reject,
    // and each row writes the acme profile anew before opening the form.
    auto window = testing::OpenWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PartnerProfile acme = Acme();
        acme.inbound = c.inbound;
        acme.expect997 = c.expect997;
        acme.send997 = c.send997;
        partner::WritePartnerProfile(acme);
        QFile file(partner::PartnerProfilePath(acme.id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The reference is the file as WritePartnerProfile left it. It is closed straight after,
        // because the same QFile is opened again once the form has saved, and Qt refuses to open a
        // file that is already open.
        const QByteArray written = file.readAll();
        file.close();

        // As shown, then saved unchanged.
        const auto edit = [&](const std::function<void(QWidget*)>& inForm) {
            PressCtrlT(*window, {[&](QWidget* dialog) {
                                     Select(dialog, acme.id);
                                     Click(dialog, "cmdEdit");
                                     qobject_cast<QDialog*>(dialog)->reject();
                                 },
                                 [&](QWidget* form) {
                                     inForm(form);
                                     Click(form, "cmdSave");
                                 }});
        };
        edit([&](QWidget* form) {
            EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("txtInbound"))->text(), c.inbound);
            EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("chkExpect997"))->isChecked(), c.expect997);
            EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("chkSend997"))->isChecked(), c.send997);
        });
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), written) << "an unchanged Save keeps every key as it was";
        file.close();

        // Each changed in the form.
        const QString other = c.inbound.isEmpty() ? QStringLiteral("/srv/edi/other/in") : QString();
        edit([&](QWidget* form) {
            Type(form, "txtInbound", other);
            form->findChild<QCheckBox*>(QStringLiteral("chkExpect997"))->setChecked(!c.expect997);
            form->findChild<QCheckBox*>(QStringLiteral("chkSend997"))->setChecked(!c.send997);
        });
        const PartnerProfile read = partner::ReadPartnerProfile(acme.id);
        EXPECT_EQ(read.inbound, other);
        EXPECT_EQ(read.expect997, !c.expect997);
        EXPECT_EQ(read.send997, !c.send997);
        EXPECT_EQ(read.name, acme.name);
    }
}

TEST_F(Partners, EditOfABadProfileShowsItsProblemsAndSavingCorrectsIt)
{
    WriteBadProfile(QStringLiteral("bad"));
    auto window = testing::OpenWindow();
    QString shown;
    QStringList rows;
    PressCtrlT(*window, {[&](QWidget* dialog) {
                             Select(dialog, QStringLiteral("bad"));
                             Click(dialog, "cmdEdit");
                             rows = Rows(dialog);
                             // Click insists on an enabled button, so this also shows that the row
                             // can be chosen as soon as its profile has been corrected, without
                             // leaving the dialog.
                             Click(dialog, "cmdChoose");
                         },
                         [&](QWidget* form) {
                             // Read before any Save. A new partner's form is silent until then,
                             // but one opened on a faulty profile shows the fault at once, next to
                             // the value as it stands in the file.
                             shown = ProblemAt(form, "SenderId");
                             EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("txtSenderId"))->text(),
                                       QStringLiteral("SUP*01"));
                             Type(form, "txtSenderId", QStringLiteral("SUP01"));
                             Click(form, "cmdSave");
                         }});
    EXPECT_TRUE(shown.contains(QStringLiteral("separates the parts of the file"))) << shown.toStdString();
    // Row 0 is the one for no partner. The file names no usage, so the default "test" is shown,
    // and the name, hidden while the profile could not be read, is back. value() gives an empty
    // text instead of failing if the row is missing.
    EXPECT_EQ(rows.value(1), QStringLiteral("Bad Buyer|bad|test"));
    EXPECT_EQ(partner::ReadPartnerProfile(QStringLiteral("bad")).senderId, QStringLiteral("SUP01"));
    EXPECT_EQ(PartnerId(*window), QStringLiteral("bad"));
}

TEST_F(Partners, RemoveAsksThenDeletesTheProfileAndTheWindowLetsItGo)
{
    partner::WritePartnerProfile(Acme());
    partner::WritePartnerProfile(Acme(QStringLiteral("beta")));
    ASSERT_TRUE(RememberPartnerId(QStringLiteral("acme")));
    frmKestrane window;
    Start(window, {});
    ASSERT_EQ(PartnerId(window), QStringLiteral("acme"));
    QStringList afterCancel;
    QStringList afterRemove;
    const auto seen = PressCtrlT(window, {[&](QWidget* dialog) {
                                              Select(dialog, QStringLiteral("acme"));
                                              Click(dialog, "cmdRemove");
                                              afterCancel = Rows(dialog);
                                              // Asks a second time without selecting again: Cancel
                                              // must leave both the profile and the selection as
                                              // they were. The two clicks use up the Cancel and
                                              // Remove answers in that order.
                                              Click(dialog, "cmdRemove");
                                              afterRemove = Rows(dialog);
                                              qobject_cast<QDialog*>(dialog)->reject();
                                          },
                                          Press(QStringLiteral("Cancel")), Press(QStringLiteral("Remove"))});
    // The two questions count as messages, while the partners dialog does not. The check is fatal
    // because the first question's text is read next.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].text.contains(partner::PartnerProfilePath(QStringLiteral("acme"))))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("The sent log keeps")));
    // The row for no partner and both profiles, so Cancel has removed nothing.
    EXPECT_EQ(afterCancel.size(), 3);
    EXPECT_EQ(afterRemove, QStringList({QStringLiteral("No partner (sample envelope)||"),
                                        QStringLiteral("ACME Retail, Inc.|beta|test")}));
    EXPECT_FALSE(QFileInfo::exists(partner::PartnerProfilePath(QStringLiteral("acme"))));
    EXPECT_TRUE(QFileInfo::exists(partner::PartnerProfilePath(QStringLiteral("beta"))));
    // The dialog was rejected, so removing the window's own partner takes effect by itself,
    // without a choice being made.
    EXPECT_FALSE(window.Partner());
    EXPECT_EQ(window.windowTitle(), kTitle);
    // An empty id is how "nothing remembered" reads; a null and an empty QString compare equal. If
    // the id stayed, the next start would complain about a profile that is not there.
    EXPECT_EQ(RememberedPartnerId(), QString());

    // The remembered partner removed while the window has another: forgotten too.
    ASSERT_TRUE(RememberPartnerId(QStringLiteral("beta")));
    // The window now has no partner while "beta" is the remembered one, so a removal that looked
    // only at the window's own partner would leave the remembered id behind.
    window.ChoosePartner(std::nullopt);
    PressCtrlT(window, {[&](QWidget* dialog) {
                            Select(dialog, QStringLiteral("beta"));
                            Click(dialog, "cmdRemove");
                            qobject_cast<QDialog*>(dialog)->reject();
                        },
                        Press(QStringLiteral("Remove"))});
    EXPECT_FALSE(QFileInfo::exists(partner::PartnerProfilePath(QStringLiteral("beta"))));
    EXPECT_EQ(RememberedPartnerId(), QString());
}

} // namespace
} // namespace kestrane
