// Sizing the columns of Qt's own file dialog.
#include "form/FileDialogColumns.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace kestrane {

namespace {

// Wide enough for most file names; longer ones are elided as before.
constexpr int kNameCharacters = 36;

void Widen(QFileDialog& dialog, QTreeView& list)
{
    const QHeaderView* header = list.header();
    // The base class's sizeHintForColumn is public; the tree view's measures its shown rows.
    const QAbstractItemView& view = list;
    int needed = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        int width = std::max(header->sectionSizeHint(column), view.sizeHintForColumn(column));
        if (column == 0)
            width = std::max(header->sectionSizeHint(0),
                             std::min(width, list.fontMetrics().averageCharWidth() * kNameCharacters));
        needed += width;
    }
    const int missing = needed - list.viewport()->width();
    if (missing <= 0)
        return;
    int width = dialog.width() + missing;
    if (const QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width());
    dialog.resize(std::max(width, dialog.width()), dialog.height());
}

} // namespace

void ShowFileDialogColumnsWhole(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (list == nullptr || model == nullptr)
        return;
    // Sizes saved from an earlier run are restored by the dialog; these replace them.
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, list] { Widen(dialog, *list); });
    Widen(dialog, *list);
}

} // namespace kestrane
