// Widening message boxes for their title, their lines and their details.
#include "form/MessageWidth.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStringList>

#include <algorithm>

namespace kestrane {

namespace {

constexpr int kDetailsWidth = 520; // pixels, of a message's details
// A title bar's icon and three buttons, with their margins, at the usual sizes.
constexpr int kTitleBarControls = 160; // pixels
// Desktops often draw titles bold and larger than Qt's title bar font.
constexpr double kTitleFontScale = 1.25;
// The column of QMessageBox's grid that holds its text: the first beside
// the icon without one, the third with one (a gap stands between).
int TextColumn(QMessageBox& box, QGridLayout& grid)
{
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int index = label != nullptr ? grid.indexOf(label) : -1;
    if (index < 0)
        return grid.columnCount() - 1;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid.getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return column;
}

int TitleWidth(const QMessageBox& box)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * kTitleFontScale);
    else
        font.setPixelSize(static_cast<int>(font.pixelSize() * kTitleFontScale));
    return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarControls;
}

int LongestLine(const QMessageBox& box)
{
    const QFontMetrics metrics(box.font());
    int longest = 0;
    for (const QString& text : {box.text(), box.informativeText()})
        for (const QString& line : text.split(QLatin1Char('\n')))
            longest = std::max(longest, metrics.horizontalAdvance(line));
    // A label lays its text out with a pixel or two to spare.
    return longest > 0 ? longest + 4 : 0;
}

} // namespace

void SetMessageDetails(QMessageBox& box, const QString& details)
{
    if (details.isEmpty())
        return;
    box.setDetailedText(details);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(kDetailsWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
}

void FitMessageBox(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    int lines = LongestLine(box);
    if (const QScreen* screen = box.screen())
        lines = std::min(lines, screen->availableGeometry().width() * 8 / 10);
    // Spacers take no height; the grid is as wide as the widest of them.
    const int row = grid->rowCount();
    grid->addItem(new QSpacerItem(TitleWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), row, 0, 1,
                  grid->columnCount());
    grid->addItem(new QSpacerItem(lines, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), row + 1, TextColumn(box, *grid));
}

void ShowAsPlainText(QMessageBox& box)
{
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace kestrane
