// A partner's interchange placed in its outbound folder: complete or not at
// all, and never over a file already there, since a transfer program may be
// about to send that one.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace kestrane {

// Why a file could not be placed, worded for the clerk; exists() when the
// name was already taken.
class OutboundFileError : public std::runtime_error {
public:
    OutboundFileError(const QString& message, bool exists)
        : std::runtime_error(message.toStdString())
        , exists_(exists)
    {
    }
    bool exists() const { return exists_; }

private:
    bool exists_;
};

// Writes bytes to a temporary file beside path whose name does not end in
// ".x12" (".810-000000042.x12.part-PID"), flushes it and only then gives it
// path's name, refusing when path exists (renameat2 RENAME_NOREPLACE, or
// link then unlink where the file system has no such rename). The folder is
// created when missing. Throws OutboundFileError, leaving no temporary file.
// The temporary file is locked while it is written; those of a Generate that
// was killed (no lock) are removed first.
void WriteNewOutboundFile(const QString& path, const QByteArray& bytes);

} // namespace kestrane
