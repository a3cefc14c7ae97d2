// Answers the modal dialogs that a step opens, one after the other, and
// keeps what each message box said. A dialog is answered from its own event
// loop once that loop has nothing left to do, so an answer can neither come
// before the dialog's loop runs nor be missed however slow the machine is.
// Each answer gets the modal widget and must close it; an answer that leaves
// it open, or a dialog left unanswered (no answers left), is reported or
// closed (OK, else rejected), so a test never hangs on a dialog.
#pragma once

#include "tests/support/QStringPrinter.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <ostream>
#include <vector>

namespace kestrane::testing {

struct SeenMessage {
    QString text;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString title;
    QString informative;
    QMessageBox::StandardButtons standardButtons;
};

class ModalAnswers {
public:
    using Answer = std::function<void(QWidget*)>;

    // A dialog still unanswered this long after it was first seen (its loop
    // never went idle) is closed and the test fails.
    static constexpr int kDeadlineMs = 10000;

    // Runs step while answering its dialogs in order; returns the message boxes seen.
    std::vector<SeenMessage> Run(const std::function<void()>& step, std::deque<Answer> answers = {})
    {
        answers_ = std::move(answers);
        seen_.clear();
        answering_.clear();
        QObject context;
        // Posted, not answered inside the signal: the dispatcher is mid-call
        // there, and the answer may run a nested dialog's loop.
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context,
                         [this, &context] {
                             if (servePosted_ || Unanswered() == nullptr)
                                 return;
                             servePosted_ = true;
                             QMetaObject::invokeMethod(
                                 &context,
                                 [this] {
                                     servePosted_ = false;
                                     Serve();
                                 },
                                 Qt::QueuedConnection);
                         });
        QTimer watchdog;
        watchdog.setInterval(500);
        QObject::connect(&watchdog, &QTimer::timeout, [this] { Watch(); });
        watchdog.start();

        step();
        // Work queued by the step (a dropped file is opened after the drop) runs too.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        servePosted_ = false;
        return std::move(seen_);
    }

private:
    // The topmost modal dialog when it is shown and no answer is working on it.
    QWidget* Unanswered()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return nullptr;
        for (const QPointer<QWidget>& busy : answering_)
            if (busy.data() == modal)
                return nullptr;
        return modal;
    }

    void Serve()
    {
        QWidget* found = Unanswered();
        if (found == nullptr)
            return;
        QPointer<QWidget> modal = found;
        answering_.push_back(modal);
        if (auto* box = qobject_cast<QMessageBox*>(found)) {
            SeenMessage message{box->text(),        box->detailedText(),    box->icon(),           {},
                                box->windowTitle(), box->informativeText(), box->standardButtons()};
            for (QAbstractButton* button : box->buttons())
                message.buttons << button->text();
            seen_.push_back(message);
        }
        if (answers_.empty()) {
            Close(found);
        } else {
            Answer answer = std::move(answers_.front());
            answers_.pop_front();
            answer(found);
            if (modal && modal->isVisible()) {
                ADD_FAILURE() << "the answer to the dialog \"" << modal->windowTitle().toStdString()
                              << "\" left it open; it is closed now";
                Close(modal);
            }
        }
        answering_.erase(std::remove(answering_.begin(), answering_.end(), modal), answering_.end());
        answering_.erase(std::remove(answering_.begin(), answering_.end(), nullptr), answering_.end());
    }

    // Safety net for a dialog whose loop never goes idle (kept busy).
    void Watch()
    {
        QWidget* modal = Unanswered();
        if (modal == nullptr || modal != watched_.data()) {
            watched_ = modal;
            watchedFor_.start();
            return;
        }
        if (watchedFor_.elapsed() < kDeadlineMs)
            return;
        ADD_FAILURE() << "the dialog \"" << modal->windowTitle().toStdString() << "\" was not answered within "
                      << kDeadlineMs / 1000 << " s (its event loop never went idle); it is closed now";
        Close(modal);
    }

    // Closes a dialog the test did not answer: OK where it has one, else rejected.
    static void Close(QWidget* modal)
    {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box != nullptr && box->button(QMessageBox::Ok) != nullptr)
            box->button(QMessageBox::Ok)->click();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        if (modal->isVisible())
            modal->hide();
    }

    std::deque<Answer> answers_;
    std::vector<SeenMessage> seen_;
    std::vector<QPointer<QWidget>> answering_;
    bool servePosted_ = false;
    QPointer<QWidget> watched_;
    QElapsedTimer watchedFor_;
};

// Presses the message box's button with this text; a dialog without one is
// rejected (a step that may or may not ask answers its question so).
inline ModalAnswers::Answer Press(const QString& text)
{
    return [text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            for (QAbstractButton* button : box->buttons())
                if (button->text() == text) {
                    button->click();
                    return;
                }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    };
}

} // namespace kestrane::testing
