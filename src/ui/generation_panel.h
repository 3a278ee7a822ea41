#pragma once

#include "services/generation.h"

#include <QString>
#include <QWidget>

#include <string>

class QComboBox;
class QPushButton;

namespace zorblax {

/** The Service list's labels: display only; the entries carry their service and
 *  availability as item data. */
namespace service_labels {
inline const QString kPollinations = QStringLiteral("Pollinations: free, no api-key required");
inline const QString kDalle = QStringLiteral("DALL-E 3: paid service, api-key required");
inline const QString kDalleUnavailable = QStringLiteral("DALL-E 3 (UNAVAILABLE - missing/invalid API key)");
inline const QString kStableDiffusion = QStringLiteral("Stable Diffusion XL: limited free credits, api-key required");
inline const QString kStableDiffusionUnavailable =
    QStringLiteral("Stable Diffusion XL (UNAVAILABLE - missing/invalid API token)");
}  // namespace service_labels

/** One entry of the Service list. */
struct ServiceEntry {
    ServiceId id = ServiceId::Pollinations;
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

    /** Rebuilds the Service list, Pollinations first; the choice stays only while
     *  the same entry (service and availability) is offered, else Pollinations. */
    void set_service_availability(bool dalle_available, bool hf_available);
    ServiceEntry selected_service() const;
    /** Selects the service's entry; false (and no change) when it is not offered or
     *  marked unavailable. */
    bool select_service(ServiceId id);
    /** "png" or "jpg". */
    std::string file_format() const;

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
