// Choosing where 810OUTPUT.x12 goes: the program folder, a prepared file, or the documents folder.
#include "generate/OutputPlace.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrane {

QString DocumentsOutputFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("Kestrane"));
}

} // namespace kestrane
