#pragma once

#include "ui/message_dialog.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zorblax::test {

/** Watches for DialogManager dialogs while it lives. Each dialog that opens is
 *  recorded, then `on_open` runs inside the dialog's wait (by default it clicks
 *  the dialog's first button, so code that shows dialogs runs to its end). */
class DialogWatcher : public QObject {
public:
    struct Shown {
        QString title;
        QString message;
        MessageDialog::Layout layout = MessageDialog::Layout::Short;
        QSize size;
        QPoint pos;
        QStringList buttons;
        bool modal = false;
        bool fixed_size = false;
    };

    DialogWatcher();
    ~DialogWatcher() override;

    std::vector<Shown> shown;
    std::function<void(MessageDialog*)> on_open;

    /** Clicks the button with this text; false when the dialog has none. */
    static bool click(MessageDialog* dialog, const QString& button_text);
    static QStringList button_texts(MessageDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zorblax::test
