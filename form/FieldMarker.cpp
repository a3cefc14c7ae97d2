// Drawing the red frame of a field a partner may reject.
#include "form/FieldMarker.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>

namespace kestrane {

namespace {

// Paints the red frame over its box; takes no focus and no mouse, so
// clicks, the tooltip and the focus order stay the box's.
class MarkerFrame : public QWidget {
public:
    explicit MarkerFrame(QLineEdit* box)
        : QWidget(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(box->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        constexpr int kWidth = 2;
        painter.setPen(QPen(QColor(0xD0, 0x10, 0x10), kWidth));
        painter.drawRect(rect().adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2));
    }
};

MarkerFrame* FrameOf(const QLineEdit* box)
{
    for (QObject* child : box->children())
        if (auto* frame = dynamic_cast<MarkerFrame*>(child))
            return frame;
    return nullptr;
}

} // namespace

// A tooltip reads any text that looks like markup as markup; so it gets rich
// text that shows the plain text as it stands. Not Qt::convertFromPlainText:
// its one mode turns every blank into a no-break space, so a long line could
// not wrap, and the other collapses the blanks of a quoted value.
QString PlainToolTip(const QString& plain)
{
    QString html = plain.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + html + QStringLiteral("</p>");
}

void MarkField(QLineEdit* box, const QString& problem)
{
    MarkerFrame* frame = FrameOf(box);
    if (problem.isEmpty()) {
        if (frame)
            frame->hide();
    } else {
        if (!frame)
            frame = new MarkerFrame(box); // made on first use: most boxes are never marked
        frame->setGeometry(box->rect());
        frame->show();
    }
    const QString tip = problem.isEmpty() ? QString() : PlainToolTip(problem);
    if (box->toolTip() != tip)
        box->setToolTip(tip);
    if (box->accessibleDescription() != problem)
        box->setAccessibleDescription(problem);
}

bool IsMarked(const QLineEdit* box)
{
    const MarkerFrame* frame = FrameOf(box);
    return frame && !frame->isHidden();
}

} // namespace kestrane
