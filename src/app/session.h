#pragma once

#include "credentials/validation_status.h"

#include <QObject>

#include <memory>
#include <optional>

namespace zorblax {

class ImageGenerator;

/** What the whole window shares about the services: the engine (none until start-up
 *  has built one, and none when that failed) and the one result of the key checks.
 *  Whether a service may be used is read from here and nowhere else; controllers and
 *  panels follow its signals. Lives on the window's thread. */
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject* parent = nullptr) : QObject(parent) {}

    /** Shared, so a worker may keep using it after a new one has replaced it. */
    const std::shared_ptr<ImageGenerator>& engine() const { return engine_; }
    /** The last key checks' result; none before the first checks have ended. */
    const std::optional<ValidationStatus>& validation() const { return validation_; }
    /** Whether the checks found the service's key usable; false before they ended. */
    bool available(KeyedService service) const;
    /** The verdict on the service, or null before the first checks have ended. */
    const ServiceStatus* status(KeyedService service) const;

    /** Start-up (or the re-check after Save) has built an engine and checked the keys. */
    void start(std::shared_ptr<ImageGenerator> engine, const ValidationStatus& validation);
    /** Start-up failed: no engine, so nothing is available (the last validation stays
     *  for the indicators, unchanged). */
    void fail();
    /** A token tool has a new verdict on the Hugging Face token. */
    void set_hf_verdict(const TokenCheckResult& verdict);

signals:
    void engine_changed();
    void validation_changed();

private:
    std::shared_ptr<ImageGenerator> engine_;
    std::optional<ValidationStatus> validation_;
};

}  // namespace zorblax
