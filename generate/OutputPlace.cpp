#include "generate/OutputPlace.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrane {

bool IsInstalledCopy(const QString& guidelineFolder, const QString& programFolder)
{
    const QString installedShare = QDir::cleanPath(QDir(programFolder).absoluteFilePath(QStringLiteral("../share/kestrane")));
    return QDir::cleanPath(QDir(guidelineFolder).absolutePath()) == installedShare;
}

QString DocumentsOutputFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("Kestrane"));
}

} // namespace kestrane
