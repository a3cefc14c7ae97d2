// Profiles and logs for the partner tests: written as a clerk would write
// them, in the test process's temporary XDG folders, which each test empties.
#pragma once

#include "partner/Folders.h"
#include "partner/PartnerProfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

namespace kestrane::testing {

// A profile as the documentation shows it, comments and all.
inline const char* const kGoodProfile = R"ini([Partner]
Name=ACME Retail Corp.
[Interchange]
SenderQualifier=ZZ          ; ISA05
SenderId=SUPPLIER01         ; ISA06, 1-15 characters
ReceiverQualifier=01        ; ISA07
ReceiverId=123456789        ; ISA08
Usage=T                     ; ISA15
AcknowledgmentRequested=0   ; ISA14
FirstControlNumber=1
[Group]
SenderCode=SUPPLIER01       ; GS02
ReceiverCode=ACMEAP         ; GS03
Version=004010              ; GS08
[Files]
Outbound=
Guideline=
LineEnd=crlf
)ini";

inline QString WriteProfileText(const QString& id, const QByteArray& text)
{
    const QString path = partner::PartnerProfilePath(id);
    EXPECT_TRUE(QDir().mkpath(partner::PartnersFolder()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
    return path;
}

// Empties the config and data folders, so that each test starts as a new
// clerk's would, even when the cases share one process.
class PartnerFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& folder : {partner::ConfigFolder(), partner::DataFolder(), partner::DocumentsFolder()})
            if (!folder.isEmpty() && folder.contains(QStringLiteral("Kestrane")))
                QDir(folder).removeRecursively();
        QDir(partner::DocumentsFolder() + QStringLiteral("/Kestrane")).removeRecursively();
    }
};

} // namespace kestrane::testing
