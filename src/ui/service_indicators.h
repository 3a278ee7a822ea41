#pragma once

#include "credentials/validation_status.h"

#include <QWidget>

class QLabel;
class QPoint;

namespace zorblax {

/** The status bar's right end: "API Key Status: " and one indicator for each keyed
 *  service. A right click on the Stable Diffusion indicator asks for its menu. */
class ServiceIndicators : public QWidget {
    Q_OBJECT
public:
    explicit ServiceIndicators(QWidget* parent = nullptr);

    /** Writes the three indicators from the status: text, background, text colour. */
    void update_service_status_display(const ValidationStatus& status);

    QLabel* gemini_status() const { return gemini_status_; }
    QLabel* dalle_status() const { return dalle_status_; }
    QLabel* hf_status() const { return hf_status_; }

signals:
    /** Right click on the Stable Diffusion indicator, at this global position. */
    void hf_menu_requested(const QPoint& global_position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* gemini_status_;
    QLabel* dalle_status_;
    QLabel* hf_status_;
};

}  // namespace zorblax
