// Driving the real invoice window in a test: open it active, find its text
// boxes by objectName ("txtQty(3)"), take all their texts at once, read
// what a tooltip shows and what Generate wrote.
#pragma once

#include "form/frmKestrane.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextDocumentFragment>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace kestrane::testing {

// A window on the sample invoice, shown and active, so keys and shortcuts reach it.
inline std::unique_ptr<frmKestrane> OpenWindow()
{
    auto window = std::make_unique<frmKestrane>();
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
}

inline QLineEdit* Box(QWidget* window, const QString& name)
{
    auto* box = window->findChild<QLineEdit*>(name);
    EXPECT_NE(box, nullptr) << "no text box " << name.toStdString();
    return box;
}

// Every text box's text by its objectName.
inline std::map<QString, QString> AllTexts(QWidget* window)
{
    std::map<QString, QString> texts;
    for (const QLineEdit* box : window->findChildren<QLineEdit*>())
        texts[box->objectName()] = box->text();
    return texts;
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// How often what occurs in text, overlaps included.
inline std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What a widget's tooltip shows: its rich text read as the plain text it displays.
inline QString ShownToolTip(const QWidget* widget)
{
    return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText();
}

// Drags a file onto target as a file manager offers it (its URL, also as
// text) and drops it there.
inline void DropFile(QWidget* target, const QString& path)
{
    QMimeData mime;
    const QUrl url = QUrl::fromLocalFile(path);
    mime.setUrls({url});
    mime.setText(url.toString());
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace kestrane::testing
