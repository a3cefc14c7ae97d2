// Driving the real invoice window in a GUI test: open it active, find its
// boxes by objectName ("txtQty(3)").
#pragma once

#include "form/frmKestrane.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kestrane {

// The objectName of a grid box: "txtQty(3)".
inline QString Grid(const char* column, int row)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(column)).arg(row);
}

// A new window with the sample invoice, shown and active.
inline std::unique_ptr<frmKestrane> OpenWindow()
{
    auto window = std::make_unique<frmKestrane>();
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
}

// The text box of that name; a test failure and null when there is none.
inline QLineEdit* Box(QWidget* window, const QString& name)
{
    auto* box = window->findChild<QLineEdit*>(name);
    EXPECT_NE(box, nullptr) << "no text box " << name.toStdString();
    return box;
}

} // namespace kestrane
