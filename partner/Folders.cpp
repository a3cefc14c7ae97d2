// The XDG folders of the profiles, the sent log and the documents.
#include "partner/Folders.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrane::partner {

namespace {

QString XdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const QString set = qEnvironmentVariable(variable);
    // The XDG rule: a relative path is ignored as if it were unset.
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return QDir::cleanPath(set);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

} // namespace

QString ConfigFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Kestrane");
}

QString DataFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Kestrane");
}

QString PartnersFolder()
{
    return ConfigFolder() + QStringLiteral("/partners");
}

QString DefaultDatabasePath()
{
    return DataFolder() + QStringLiteral("/kestrane.sqlite");
}

QString DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString home = qEnvironmentVariable("HOME");
    if (documents.isEmpty())
        return {};
    // Without a home Qt names "/Documents": a folder nobody chose.
    if ((home.isEmpty() || home == QStringLiteral("/"))
        && QDir::cleanPath(documents) == QDir::cleanPath(QDir::rootPath() + QStringLiteral("Documents")))
        return {};
    return QDir::cleanPath(documents);
}

} // namespace kestrane::partner
