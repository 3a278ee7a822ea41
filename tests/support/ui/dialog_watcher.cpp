/*
 * Records each MessageDialog as it is shown and then answers it, so that a modal dialog does not
 * block a test. An application-wide event filter catches the Show event, stores a snapshot and
 * queues on_open, which by default clicks the first button.
 */
#include "support/ui/dialog_watcher.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace zorblax::test {

DialogWatcher::DialogWatcher() {
    on_open = [](MessageDialog* dialog) {
        const QStringList buttons = button_texts(dialog);
        if (!buttons.isEmpty()) click(dialog, buttons.first());
    };
    qApp->installEventFilter(this);
}

DialogWatcher::~DialogWatcher() { qApp->removeEventFilter(this); }

QStringList DialogWatcher::button_texts(MessageDialog* dialog) {
    QStringList texts;
    for (auto* button : dialog->findChildren<QPushButton*>()) texts.append(button->text());
    return texts;
}

// Clicks the first button with exactly this text; false means none matched.
bool DialogWatcher::click(MessageDialog* dialog, const QString& button_text) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == button_text) {
            button->click();
            return true;
        }
    }
    return false;
}

bool DialogWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* dialog = qobject_cast<MessageDialog*>(watched)) {
            // Stores values rather than the dialog, which may be gone when a test looks. Equal
            // minimum and maximum sizes mark a fixed-size dialog.
            shown.push_back({dialog->windowTitle(), dialog->message(), dialog->body_layout(), dialog->size(),
                             dialog->pos(), button_texts(dialog), dialog->windowModality() == Qt::ApplicationModal,
                             dialog->minimumSize() == dialog->maximumSize()});
            // Runs once the dialog's own wait has begun.
            QTimer::singleShot(0, dialog, [this, dialog] {
                // Read when the timer fires, so a handler replaced meanwhile is the one used. The
                // dialog is the timer's context: if it is destroyed first, this does not run.
                if (on_open) on_open(dialog);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorblax::test
