// The XDG folders of the profiles, the sent log and the documents.
#include "partner/Folders.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrane::partner {

namespace {

// The folder, with Kestrane's own below it; empty when it would fall under
// an unknown home.
QString XdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const QString set = qEnvironmentVariable(variable);
    // The XDG rule: a relative path is ignored as if it were unset.
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return QDir::cleanPath(set) + QStringLiteral("/Kestrane");
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || QDir::cleanPath(home) == QDir::rootPath())
        return {};
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallbackUnderHome)) + QStringLiteral("/Kestrane");
}

QString Below(const QString& folder, const char* name)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString ConfigFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

QString DataFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

QString PartnersFolder()
{
    return Below(ConfigFolder(), "partners");
}

QString DefaultDatabasePath()
{
    return Below(DataFolder(), "kestrane.sqlite");
}

QString UnknownHomeAdvice(const char* variable)
{
    return QStringLiteral("Kestrane does not know the home folder (HOME is unset, empty or \"/\"). Set HOME, or "
                          "%1.")
        .arg(QLatin1String(variable));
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
