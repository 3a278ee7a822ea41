#pragma once

#include "credentials/validation_status.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QPoint;

namespace zorblax {

/** The status bar's right end: "API Key Status: " and one indicator for each
 *  credential of the table that has one, in its order. A right click on the Stable Diffusion indicator asks for its menu; the
 *  menu's three token tools are requests the controller carries out. */
class ServiceIndicators : public QWidget {
    Q_OBJECT
public:
    explicit ServiceIndicators(QWidget* parent = nullptr);

    /** Writes the indicators from the status: text, background, text colour. */
    void update_service_status_display(const ValidationStatus& status);

    /** The menu's status entry for the Stable Diffusion verdict (none: no status yet). */
    static QString hf_menu_status_text(const ServiceStatus* huggingface);

    /** A new token menu (the caller owns it): the three tools, a separator and the
     *  disabled status entry. A chosen tool's signal is queued: it is emitted once the
     *  menu has finished handling the click. */
    QMenu* create_hf_menu(const QString& status_entry);
    /** Opens a new token menu at the global position; it is deleted once it closes. */
    void show_hf_menu(const QPoint& global_position, const QString& status_entry);
    /** The token menu while it is open, else null. */
    QMenu* open_hf_menu() const { return open_menu_; }

    /** The credential's indicator, or null when it has none. */
    QLabel* indicator(KeyedService service) const;
    QLabel* gemini_status() const { return indicator(KeyedService::Gemini); }
    QLabel* dalle_status() const { return indicator(KeyedService::OpenAI); }
    QLabel* hf_status() const { return indicator(KeyedService::HuggingFace); }

signals:
    /** Right click on the Stable Diffusion indicator, at this global position. */
    void hf_menu_requested(const QPoint& global_position);
    void refresh_token_requested();
    void debug_token_requested();
    void test_token_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::pair<KeyedService, QLabel*>> indicators_;
    QPointer<QMenu> open_menu_;
};

}  // namespace zorblax
