// Whether every caption and default text of the invoice window is shown
// whole: each control's text measured in its own font against the room its
// style leaves it. Shared by the window's tests and the same check under a
// desktop theme.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrane::testing {

// initStyleOption is protected; a pointer to it, taken in a derived class, reaches it.
struct GroupBoxOption : QGroupBox {
    static QStyleOptionGroupBox Of(const QGroupBox& box)
    {
        QStyleOptionGroupBox option;
        (box.*&GroupBoxOption::initStyleOption)(&option);
        return option;
    }
};
struct ButtonOption : QPushButton {
    static QStyleOptionButton Of(const QPushButton& button)
    {
        QStyleOptionButton option;
        (button.*&ButtonOption::initStyleOption)(&option);
        return option;
    }
};
struct LineEditOption : QLineEdit {
    static QStyleOptionFrame Of(const QLineEdit& box)
    {
        QStyleOptionFrame option;
        (box.*&LineEditOption::initStyleOption)(&option);
        return option;
    }
};

// The width a control leaves for its text, as the style lays it out: frame
// and margins taken off.
inline int RoomForText(const QWidget& w)
{
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        return label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
    if (const auto* box = qobject_cast<const QGroupBox*>(&w)) {
        const QStyleOptionGroupBox option = GroupBoxOption::Of(*box);
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QRect frame = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
        return frame.contains(title) ? title.width() : 0;
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&w)) {
        const QStyleOptionButton option = ButtonOption::Of(*button);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    if (const auto* box = qobject_cast<const QLineEdit*>(&w)) {
        const QStyleOptionFrame option = LineEditOption::Of(*box);
        const QRect contents = box->style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                                   .marginsRemoved(box->textMargins());
        // QLineEdit keeps 2 pixels clear on each side and scrolls once the
        // text and the one-pixel cursor need more.
        return contents.width() - 2 * 2 - 1;
    }
    return 0;
}

inline QString TextOf(const QWidget& w)
{
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        return label->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(&w))
        return box->title();
    if (const auto* button = qobject_cast<const QPushButton*>(&w))
        return button->text();
    if (const auto* box = qobject_cast<const QLineEdit*>(&w))
        return box->text();
    return {};
}

// 30 labels, 5 frames, 2 buttons, the 37 boxes outside the grid, seven rows
// of 11 and the two totals (row 7 holds only a space).
inline constexpr int kCaptionsOfTheWindow = 30 + 5 + 2 + 37 + 7 * 11 + 2;

struct CaptionCheck {
    int checked = 0;              // named controls with a text
    std::vector<std::string> cut; // "Label4 cuts \"Discount Percent:\" (83 > 80 pixels)"
};

inline CaptionCheck CheckCaptions(const QWidget& window)
{
    CaptionCheck check;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        const QString text = TextOf(*w);
        if (w->objectName().isEmpty() || text.trimmed().isEmpty())
            continue;
        ++check.checked;
        const int advance = w->fontMetrics().horizontalAdvance(text);
        const int room = RoomForText(*w);
        if (advance > room)
            check.cut.push_back(w->objectName().toStdString() + " cuts \"" + text.toStdString() + "\" ("
                                + std::to_string(advance) + " > " + std::to_string(room) + " pixels)");
    }
    return check;
}

} // namespace kestrane::testing
