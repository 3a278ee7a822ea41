#pragma once

#include "services/generation.h"
#include "services/option_rules.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace zorblax {

/** One entry of the Service list. */
struct ServiceEntry {
    ServiceId id;
    bool available = true;
    bool operator==(const ServiceEntry&) const = default;
};

/** The "Generation Options" section (Service, Format, Size and Images per click, and
 *  "More Options": seed, negative prompt, quality, transparent background, a custom
 *  size) and the "Generation"
 *  section ("Generate Image" and "Zorblax Me!"). Gives the choices as values and
 *  emits the two buttons as requests. The buttons follow two flags: busy (neither
 *  can be pressed) and whether Zorblax can run (its Gemini key works). */
class GenerationPanel : public QWidget {
    Q_OBJECT
public:
    explicit GenerationPanel(QWidget* parent = nullptr);

    /** Rebuilds the Service list from the registered services, in their order: a
     *  service whose credential `usable` refuses shows its locked label. The choice
     *  stays only while the same entry (service and availability) is offered, else
     *  the first (Pollinations). */
    void set_service_availability(const std::function<bool(KeyedService credential)>& usable);
    /** The tooltip of the service's entry; an empty text removes it. */
    void set_service_tooltip(ServiceId id, const QString& text);
    ServiceEntry selected_service() const;
    /** Chooses the service when its entry is offered and usable; false otherwise. */
    bool select_service(ServiceId id);
    /** "png" or "jpg". */
    std::string file_format() const;

    /** The model a service will use, where its options depend on it (OpenAI's families). */
    void set_service_model(ServiceId id, const std::string& model);
    /** The size, seed, count and the rest, as chosen. */
    ImageOptions image_options() const;
    /** Every choice as it stands, also what the chosen service does not take (kept
     *  for when it is chosen again); a seed that is not a valid number is none. */
    ImageOptions choices() const;
    /** Sets every choice; the chosen service's list decides which quality is kept. */
    void set_choices(const ImageOptions& options);
    /** Why the options cannot be sent to the chosen service (with the allowed range), or empty. */
    QString options_problem() const;
    /** The seed field takes this seed (the image on show's). */
    void set_seed(std::uint32_t seed);
    /** What an image's story names of the options, taken for the chosen service: the
     *  size ("1344x768", as a shape when it is one), seed, negative prompt and quality.
     *  Returns the names of what was taken ("size", "seed", ...). */
    QStringList restore_options(const std::string& size, std::optional<std::int64_t> seed,
                                const std::string& negative_prompt, const std::string& quality);
    /** What the chosen service and model take. */
    ServiceOptionRules selected_rules() const;
    /** What a click of Generate Image makes, in a few words, when the count, size or
     *  seed is not the default ("A click makes 3 images of 1344 x 768."); else empty. */
    QString click_summary() const;
    /** The line under the buttons that shows click_summary(), hidden when it is empty. */
    QLabel* summary_label() const { return summary_label_; }
    /** The "Generation" section with the buttons and the summary line, taken out of
     *  this panel for the window to place where it stays in sight (a layout of the
     *  same window, which then owns it). */
    QWidget* take_generation_box();

    QComboBox* service_combo() const { return service_combo_; }
    QComboBox* size_combo() const { return size_combo_; }
    QLabel* size_label() const { return size_label_; }
    QSpinBox* count_spin() const { return count_spin_; }
    QToolButton* more_button() const { return more_button_; }
    QComboBox* format_combo() const { return format_combo_; }
    // The fields of "More Options" are built the first time the section opens or one
    // of them is asked for here; until then the choices live in the panel alone.
    QLineEdit* seed_edit();
    /** Beside the seed: takes the seed of the image on show (seed_from_image_requested). */
    QToolButton* seed_from_image_button();
    QSpinBox* width_spin();
    QSpinBox* height_spin();
    QLineEdit* negative_edit();
    QComboBox* quality_combo();
    QCheckBox* transparent_check();
    /** While busy, neither button can be pressed. */
    void set_busy(bool busy);
    /** Whether "Zorblax Me!" can run when not busy. */
    void set_zorblax_available(bool available);
    bool generate_enabled() const;
    bool zorblax_enabled() const;

signals:
    void generate_requested();
    /** "Add to Queue": the prompt and these choices as a job of the queue. */
    void queue_requested();
    void zorblax_requested();
    void seed_from_image_requested();
    /** Another service was chosen (not sent while the list is rebuilt with the same
     *  choice); the other choices are still those made for the previous one. */
    void service_chosen(ServiceId previous, ServiceId now);

private:
    /** The choices of "More Options", whether or not its fields are built. */
    struct MoreChoices {
        QString seed;  ///< as typed; empty: a random one
        int custom_width = 1024;
        int custom_height = 1024;
        QString negative_prompt;
        QString quality;  ///< one the chosen service offers, or empty: its default
        bool transparent = false;
    };

    /** The size shown, and which options the chosen service takes. */
    void follow_service();
    /** Builds the fields of "More Options" once, showing the choices. */
    void build_more();
    /** The built fields follow what the chosen service takes. */
    void show_more_rules(const ServiceOptionRules& rules);
    /** Takes these choices and shows them in the fields, when built. */
    void set_more_choices(const MoreChoices& choices);
    bool transparent_offered(const ServiceOptionRules& rules) const;
    /** The summary line follows the choices. */
    void show_summary();
    /** Emits service_chosen when the chosen service is not the one last told of. */
    void tell_service_chosen();

    QComboBox* service_combo_;
    QComboBox* format_combo_;
    QComboBox* size_combo_;
    QLabel* size_label_;
    QSpinBox* count_spin_;
    QToolButton* more_button_;
    QGridLayout* options_grid_ = nullptr;
    MoreChoices more_choices_;
    // The fields of "More Options": null until built.
    QWidget* more_ = nullptr;
    QLineEdit* seed_edit_ = nullptr;
    QToolButton* random_seed_ = nullptr;
    QToolButton* seed_from_image_ = nullptr;
    QSpinBox* width_spin_ = nullptr;
    QSpinBox* height_spin_ = nullptr;
    QWidget* custom_row_ = nullptr;
    QFormLayout* more_form_ = nullptr;
    QLineEdit* negative_edit_ = nullptr;
    QComboBox* quality_combo_ = nullptr;
    QCheckBox* transparent_check_ = nullptr;
    std::map<ServiceId, std::string> models_;
    QPushButton* generate_btn_;
    QPushButton* queue_btn_;
    QPushButton* zorblax_btn_;
    QWidget* generation_box_;
    QLabel* summary_label_;
    bool busy_ = false;
    bool zorblax_available_ = true;
    ServiceId chosen_;  ///< the service last told of by service_chosen
    bool rebuilding_ = false;
};

}  // namespace zorblax
