#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace zorblax {

/** A hover tooltip: opens at once when the pointer enters the widget, 25 px right
 *  of and below the widget's top-left corner, and closes when the pointer leaves.
 *  Owned by the widget. It takes over the widget's tooltip behaviour: Qt's own
 *  delayed tooltip and any earlier ToolTip of the widget are switched off. */
class ToolTip : public QObject {
    Q_OBJECT
public:
    ToolTip(QWidget* widget, const QString& text);

    QWidget* widget() const { return widget_; }
    const QString& text() const { return text_; }
    /** The open tooltip window, or nullptr while hidden. */
    QWidget* tooltip_window() const { return tooltip_window_; }

    void show_tooltip();
    void hide_tooltip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    QString text_;
    QPointer<QWidget> tooltip_window_;
};

}  // namespace zorblax
