// The documents folder that takes the invoice when the program's folder
// cannot: never the file system's root for a clerk whose HOME is unset.
#include "generate/OutputPlace.h"
#include "tests/support/QStringPrinter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace {

using kestrane::DocumentsOutputFolder;

// HOME and XDG_CONFIG_HOME as a case sets them, put back when it ends.
class Environment {
public:
    Environment()
        : home_(Saved("HOME"))
        , config_(Saved("XDG_CONFIG_HOME"))
    {
    }
    ~Environment()
    {
        Restore("HOME", home_);
        Restore("XDG_CONFIG_HOME", config_);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    static std::optional<QByteArray> Saved(const char* name)
    {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }
    static void Restore(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    std::optional<QByteArray> home_;
    std::optional<QByteArray> config_;
};

// With HOME unset, empty or the root, the documents folder Qt would name lies
// at the file system's root ("/Documents", "//Documents"): no place for an
// invoice, so there is none, unless the desktop names a documents folder of
// its own, which may lie anywhere.
TEST(DocumentsOutputFolder, IsNeverAtTheRootForAnUnknownHome)
{
    QTemporaryDir config;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(config.isValid() && elsewhere.isValid());
    const struct {
        const char* name;
        std::optional<const char*> home; // nullopt: unset
        bool ownDocuments;               // user-dirs.dirs names a folder outside the home
    } cases[] = {
        {"HOME unset", std::nullopt, false},
        {"HOME empty", "", false},
        {"HOME the root", "/", false},
        {"HOME unset, the desktop naming its documents folder", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        if (c.home)
            qputenv("HOME", *c.home);
        else
            qunsetenv("HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QFile::remove(config.filePath("user-dirs.dirs"));
        if (c.ownDocuments) {
            QFile dirs(config.filePath("user-dirs.dirs"));
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(elsewhere.path()) + "\"\n");
        }

        const QString folder = DocumentsOutputFolder();

        if (c.ownDocuments)
            EXPECT_EQ(folder, elsewhere.filePath("Kestrane"));
        else
            EXPECT_EQ(folder, QString()) << "no documents folder at the root";
    }
}

} // namespace

namespace {

using kestrane::PasswordEntryHome;
using kestrane::UseHomeWhenUnset;

// A HOME that is unset or empty is taken from the password entry, unless
// that names no home either; a HOME that is set stays the clerk's choice.
TEST(DocumentsOutputFolder, AnUnsetHomeIsTakenFromThePasswordEntry)
{
    QTemporaryDir config;
    QTemporaryDir entry;
    QTemporaryDir chosen;
    ASSERT_TRUE(config.isValid() && entry.isValid() && chosen.isValid());
    const std::string entryHome = QFile::encodeName(entry.path()).toStdString();
    const struct {
        const char* name;
        std::optional<std::string> home; // HOME before; nullopt: unset
        std::string entryHome;           // what the password entry names
        std::optional<QString> documents;
    } cases[] = {
        {"HOME unset", std::nullopt, entryHome, entry.filePath("Documents/Kestrane")},
        {"HOME empty", "", entryHome, entry.filePath("Documents/Kestrane")},
        {"HOME set", QFile::encodeName(chosen.path()).toStdString(), entryHome, chosen.filePath("Documents/Kestrane")},
        {"no home in the entry either", std::nullopt, "", std::nullopt},
        {"the entry's home is the root", std::nullopt, "/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        if (c.home)
            qputenv("HOME", QByteArray::fromStdString(*c.home));
        else
            qunsetenv("HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

        UseHomeWhenUnset(c.entryHome);

        const QString folder = DocumentsOutputFolder();
        if (c.documents) {
            EXPECT_EQ(folder, *c.documents);
        } else {
            EXPECT_EQ(folder, QString());
            EXPECT_TRUE(qgetenv("HOME").isEmpty()) << "left as it was";
        }
    }
}

// The entry is the effective user's, whose files the program writes.
TEST(DocumentsOutputFolder, ThePasswordEntryIsTheEffectiveUsers)
{
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(PasswordEntryHome(), std::string(entry->pw_dir));
}

} // namespace
