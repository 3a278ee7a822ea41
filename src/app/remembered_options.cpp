/*
 * Loads the saved image options of the registered services into a map at construction and shows
 * those of the selected service in the panel. From then on the panel's signals drive it: a request
 * or a change of service reads the panel's choices and passes them to keep(), which writes the
 * settings file when they differ from the map.
 */
#include "app/remembered_options.h"

#include "base/ascii.h"
#include "base/console_log.h"
#include "config/settings_file.h"
#include "config/settings_store.h"
#include "services/generation.h"
#include "services/image_sources.h"
#include "ui/generation_panel.h"

namespace zorblax {

RememberedOptions::RememberedOptions(SettingsStore* store, GenerationPanel* panel, QObject* parent)
    : QObject(parent), store_(store), panel_(panel) {
    // Without a store no signal is connected and the map stays empty; save() tests the store again
    // because it can also be called from outside.
    if (!store_) return;
    for (const ServiceDescription& service : registered_services()) {
        const std::string text = store_->value(setting_name(service.id));
        if (!text.empty()) kept_[service.id] = options_from_text(text);
    }
    const auto chosen = kept_.find(panel_->selected_service().id);
    if (chosen != kept_.end()) panel_->set_choices(chosen->second);
    connect(panel_, &GenerationPanel::service_chosen, this, &RememberedOptions::on_service_chosen);
    for (auto asked : {&GenerationPanel::generate_requested, &GenerationPanel::zorblax_requested,
                       &GenerationPanel::queue_requested}) {
        connect(panel_, asked, this, &RememberedOptions::save);
    }
}

std::string RememberedOptions::setting_name(ServiceId service) {
    return "ZORBLAX_OPTIONS_" + ascii_upper(std::string(service.key()));
}

void RememberedOptions::save() {
    if (store_) keep(panel_->selected_service().id, panel_->choices());
}

void RememberedOptions::keep(ServiceId service, const ImageOptions& options) {
    const auto known = kept_.find(service);
    // A service with no entry is compared with default ImageOptions, so untouched defaults write
    // no line. The map takes the new options before the file is written, so they come back on a
    // return to the service even if the write fails.
    if (options == (known == kept_.end() ? ImageOptions{} : known->second)) return;
    kept_[service] = options;
    try {
        update_settings_file(store_->user_file(), {{setting_name(service), options_to_text(options)}});
    } catch (const SettingsFileError& e) {
        // The choices still hold for this run.
        log_line(std::string("Image options not kept: ") + e.what());
    }
}

void RememberedOptions::on_service_chosen(ServiceId previous, ServiceId now) {
    // The panel still shows the choices made for the previous service.
    const ImageOptions left = panel_->choices();
    keep(previous, left);
    // A service chosen for the first time starts from the choices on show.
    const auto known = kept_.find(now);
    if (known != kept_.end()) panel_->set_choices(known->second);
}

}  // namespace zorblax
