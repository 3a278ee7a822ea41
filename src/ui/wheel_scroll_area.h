#pragma once

#include <QScrollArea>

namespace zorblax {

/** A scroll area whose mouse wheel moves whole units: -(delta / 120) truncated
 *  toward zero, so one notch scrolls one unit and a partial notch nothing. */
class WheelScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit WheelScrollArea(QWidget* parent = nullptr);

    /** Units to scroll for a wheel delta; positive scrolls down. */
    static int wheel_units(int delta);
    void on_mousewheel(int delta);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace zorblax
