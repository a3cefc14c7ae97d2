// Answers the modal dialogs that a step opens, one after the other, and
// keeps what each message box said. Each answer gets the modal widget and
// must close it; a dialog left unanswered (no answers left) is closed with
// its OK button or rejected, so a test never hangs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestrane::testing {

struct SeenMessage {
    QString text;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

class ModalAnswers {
public:
    using Answer = std::function<void(QWidget*)>;

    // Runs step while answering its dialogs in order; returns the message boxes seen.
    std::vector<SeenMessage> Run(const std::function<void()>& step, std::deque<Answer> answers = {})
    {
        std::vector<SeenMessage> seen;
        QPointer<QWidget> last;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == last.data())
                return;
            last = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                SeenMessage message{box->text(), box->detailedText(), box->icon(), {}};
                for (QAbstractButton* button : box->buttons())
                    message.buttons << button->text();
                seen.push_back(message);
            }
            if (answers.empty()) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box != nullptr && box->button(QMessageBox::Ok) != nullptr)
                    box->button(QMessageBox::Ok)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return;
            }
            Answer answer = std::move(answers.front());
            answers.pop_front();
            answer(modal);
        });
        timer.start();
        step();
        // Work queued by the step (a dropped file is opened after the drop) runs too.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return seen;
    }
};

// Presses the message box's button with this text.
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
