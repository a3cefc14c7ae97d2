// A program for the sent log's tests: waits until its standard input closes
// (so that two start at the same moment), then takes COUNT control numbers
// for the partner "acme", marks each written and prints it on a line.
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char* argv[])
{
    using namespace kestrane::partner;
    if (argc != 2)
        return 2;
    const int count = std::atoi(argv[1]);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    try {
        const PartnerProfile profile = ReadPartnerProfile(QStringLiteral("acme"));
        SentLog log = SentLog::Open(DefaultDatabasePath(), std::chrono::seconds(30));
        for (int i = 0; i < count; ++i) {
            InvoiceFacts facts;
            facts.pressedAt = QDateTime::currentDateTime();
            facts.big02 = QStringLiteral("INV-%1-%2").arg(::getpid()).arg(i);
            const Reservation taken = log.Reserve(profile, facts);
            log.MarkWritten(taken.row, QStringLiteral("/dev/null"), taken.isa13.toLatin1());
            std::printf("%u\n", taken.controlNumber);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
