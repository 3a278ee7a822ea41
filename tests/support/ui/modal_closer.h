#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace zorblax::test {

/** Closes every modal window the app opens (the app's own dialogs run a nested
 *  event loop) and keeps their window titles and texts. */
class ModalCloser : public QObject {
    Q_OBJECT
public:
    explicit ModalCloser(QObject* parent = nullptr);

    QStringList titles;

private:
    void close_open_modal();
    QTimer timer_;
};

}  // namespace zorblax::test
