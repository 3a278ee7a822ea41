/*
 * Polls every 20 ms from the event loop, so the timer keeps firing inside a modal window's own
 * nested loop and closes it there.
 */
#include "support/ui/modal_closer.h"

#include <QApplication>
#include <QWidget>

namespace zorblax::test {

ModalCloser::ModalCloser(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &ModalCloser::close_open_modal);
    timer_.start(20);
}

void ModalCloser::close_open_modal() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        titles.append(modal->windowTitle());
        modal->close();
    }
}

}  // namespace zorblax::test
