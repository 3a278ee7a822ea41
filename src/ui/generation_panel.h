#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

namespace zorblax {

/** The "Generation Options" section (Service and Format lists) and the "Generation"
 *  section ("Generate Image" and "Zorblax Me!"). */
class GenerationPanel : public QWidget {
    Q_OBJECT
public:
    explicit GenerationPanel(QWidget* parent = nullptr);

    QComboBox* service_combo() const { return service_combo_; }
    QComboBox* format_combo() const { return format_combo_; }
    QPushButton* generate_btn() const { return generate_btn_; }
    QPushButton* zorblax_btn() const { return zorblax_btn_; }

private:
    QComboBox* service_combo_;
    QComboBox* format_combo_;
    QPushButton* generate_btn_;
    QPushButton* zorblax_btn_;
};

}  // namespace zorblax
