#pragma once

#include "services/generation.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QComboBox;
class QPushButton;

namespace zorblax {

/** One entry of the Service list. */
struct ServiceEntry {
    ServiceId id;
    bool available = true;
    bool operator==(const ServiceEntry&) const = default;
};

/** The "Generation Options" section (Service and Format lists) and the "Generation"
 *  section ("Generate Image" and "Zorblax Me!"). Gives the choices as values and
 *  emits the two buttons as requests. */
class GenerationPanel : public QWidget {
    Q_OBJECT
public:
    explicit GenerationPanel(QWidget* parent = nullptr);

    /** Rebuilds the Service list from the registered services, in their order: a
     *  service whose needed setting `usable` refuses shows its locked label. The choice
     *  stays only while the same entry (service and availability) is offered, else
     *  the first (Pollinations). */
    void set_service_availability(const std::function<bool(std::string_view setting)>& usable);
    /** The tooltip of the service's entry; an empty text removes it. */
    void set_service_tooltip(ServiceId id, const QString& text);
    ServiceEntry selected_service() const;
    /** Chooses the service when its entry is offered and usable; false otherwise. */
    bool select_service(ServiceId id);
    /** "png" or "jpg". */
    ImageFileFormat file_format() const;

    QComboBox* service_combo() const { return service_combo_; }
    QComboBox* format_combo() const { return format_combo_; }
    QPushButton* generate_btn() const { return generate_btn_; }
    QPushButton* zorblax_btn() const { return zorblax_btn_; }

signals:
    void generate_requested();
    void zorblax_requested();

private:
    QComboBox* service_combo_;
    QComboBox* format_combo_;
    QPushButton* generate_btn_;
    QPushButton* zorblax_btn_;
};

}  // namespace zorblax
