// Running kestrane-check and the independent X12 readers of ../shared/peers
// on a file a test wrote. The readers are installed in the clerk's real home
// (their cache), not in the test's temporary one; a test that wants them
// skips, saying which is missing, when they are not there.
#pragma once

#include "generate/OutputPlace.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kestrane::testing {

class PeerReaders {
public:
    PeerReaders()
        : program_(QStringLiteral(KESTRANE_SOURCE_DIR "/../shared/peers/peer-check"))
        , environment_(QProcessEnvironment::systemEnvironment())
    {
        beside_ = QFile::exists(program_);
        if (!environment_.contains(QStringLiteral("KESTRANE_PEERS_HOME")))
            environment_.insert(QStringLiteral("KESTRANE_PEERS_HOME"),
                                QString::fromStdString(kestrane::PasswordEntryHome()) + "/.cache/kestrane-peers");
        installed_ = beside_ && QFileInfo(environment_.value(QStringLiteral("KESTRANE_PEERS_HOME"))).isDir();
    }

    // Runs program on arguments, expecting it to end normally with status 0;
    // what it printed is shown when it does not.
    void Run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString() << " did not finish";
        const QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << output.right(3000).toStdString();
    }

    // The readers read path as written, CR LF after each segment; nothing
    // when they are not installed.
    void Read(const QString& path) const
    {
        if (installed_)
            Run(program_, {QStringLiteral("--brief"), QStringLiteral("--eol"), QStringLiteral("crlf"), path});
    }

    // Why the readers did not read, for GTEST_SKIP; empty when they did.
    QString Missing() const
    {
        if (!beside_)
            return QStringLiteral("../shared/peers is absent beside the repository; the reading by independent "
                                  "readers needs it");
        if (!installed_)
            return QStringLiteral("the independent readers of ../shared/peers are not installed (run its setup.sh, "
                                  "or set KESTRANE_PEERS_HOME to their folder)");
        return {};
    }

private:
    QString program_;
    QProcessEnvironment environment_;
    bool beside_ = false;
    bool installed_ = false;
};

} // namespace kestrane::testing
