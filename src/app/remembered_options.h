#pragma once

#include "services/image_options.h"
#include "services/service_id.h"

#include <QObject>

#include <map>
#include <string>

namespace zorblax {

class GenerationPanel;
class SettingsStore;

/** Keeps the image options (size, count, seed, negative prompt, quality, transparent
 *  background) of each service between runs: one line per service in the user
 *  settings file (ZORBLAX_OPTIONS_POLLINATIONS=...), never in the keyring. Choosing a
 *  service brings back its options; the ones left are kept. They are written when
 *  another service is chosen, when an image or a job is asked for, and on save() at
 *  close, and only when they differ from what the file holds, so the file gains no
 *  line while the choices stay as they were. Without a store, nothing is kept. */
class RememberedOptions : public QObject {
    Q_OBJECT
public:
    RememberedOptions(SettingsStore* store, GenerationPanel* panel, QObject* parent = nullptr);

    /** The settings file's name for a service's options. */
    static std::string setting_name(ServiceId service);

    /** Writes the chosen service's options when they changed. */
    void save();

private:
    void keep(ServiceId service, const ImageOptions& options);
    void on_service_chosen(ServiceId previous, ServiceId now);

    SettingsStore* store_;
    GenerationPanel* panel_;
    std::map<ServiceId, ImageOptions> kept_;  ///< as the file holds them
};

}  // namespace zorblax
