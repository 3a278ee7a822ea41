#include "app/image_generator_gui.h"

#include "services/image_generator.h"
#include "ui/desktop.h"
#include "ui/service_indicators.h"

#include <QLabel>
#include <QMainWindow>
#include <QStringList>

#include <stdexcept>

namespace zorblax {
namespace {

constexpr const char* kNoEngine = "the image generator is not available; please restart the application";
constexpr const char* kTestPrompt = "a simple red circle on white background";

QString text(const std::string& s) { return QString::fromStdString(s); }

/** "...***" for short tokens, else "..." and the last four characters. */
QString masked_token(const QString& token) {
    const QList<uint> points = token.toUcs4();
    if (points.size() <= 14) return QStringLiteral("...***");
    return QStringLiteral("...") +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + points.size() - 4, 4);
}

void add_check(QStringList& lines, const QString& heading, const TokenCheckResult& result) {
    lines << heading + (result.available ? QStringLiteral("\u2713") : QStringLiteral("\u2717"));
    if (!result.error.empty()) lines << QStringLiteral("   Error: ") + text(result.error);
    if (result.user_info && !result.user_info->empty()) lines << QStringLiteral("   User: ") + text(*result.user_info);
}

}  // namespace

bool ImageGeneratorGUI::refuse_token_tool_while_busy() {
    // A tool would otherwise clear the busy state of a running operation, or replace
    // the environment a worker reads.
    if (!is_generating_) return false;
    desktop_->warning(root_, QStringLiteral("Operation in Progress"),
                      QStringLiteral("An operation is in progress. Please wait until it has finished, then try "
                                     "again."));
    return true;
}

void ImageGeneratorGUI::update_service_status_display() {
    if (!validation_status_) return;
    service_indicators_->update_service_status_display(*validation_status_);
}

void ImageGeneratorGUI::show_hf_status_menu(const QPoint& global_position) {
    const ServiceStatus* huggingface = validation_status_ ? &validation_status_->huggingface : nullptr;
    service_indicators_->show_hf_menu(global_position, ServiceIndicators::hf_menu_status_text(huggingface));
}

void ImageGeneratorGUI::refresh_hf_token_status() {
    if (refuse_token_tool_while_busy()) return;
    try {
        if (!generator_) throw std::runtime_error(kNoEngine);
        const TokenCheckResult result = generator_->api_config().revalidate_hf_token();
        if (validation_status_) {
            validation_status_->huggingface.available = result.available;
            validation_status_->huggingface.error = result.error;
        }
        hf_permanently_available_ = result.available;
        update_service_status_display();
        update_service_combo_availability();
        if (result.available) {
            desktop_->info(root_, QStringLiteral("Token Status"),
                           QStringLiteral("Hugging Face token is valid and ready to use!"));
        } else {
            const QString error = result.error.empty() ? QStringLiteral("Token validation failed") : text(result.error);
            desktop_->error(root_, QStringLiteral("Token Status"),
                            QStringLiteral("Hugging Face token validation failed:\n\n") + error);
        }
    } catch (const std::exception& e) {
        desktop_->error(root_, QStringLiteral("Error"), QStringLiteral("Failed to refresh token status: ") + e.what());
    }
}

void ImageGeneratorGUI::debug_hf_token_validation() {
    if (refuse_token_tool_while_busy()) return;
    try {
        if (!generator_) throw std::runtime_error(kNoEngine);
        APIConfiguration& config = generator_->api_config();
        const std::string token = config.hf_token();
        if (token.empty()) {
            desktop_->error(root_, QStringLiteral("Debug Info"), QStringLiteral("No Hugging Face token found in .env file"));
            return;
        }
        QStringList lines;
        lines << QStringLiteral("Token: ") + masked_token(text(token));
        lines << QStringLiteral("Token length: %1").arg(text(token).toUcs4().size());
        lines << QStringLiteral("Starts with 'hf_': ") +
                     (token.starts_with("hf_") ? QStringLiteral("True") : QStringLiteral("False"));
        lines << QString() << QStringLiteral("=== Validation Method Results ===");
        // All three run, one by one; none of them changes the stored verdict.
        add_check(lines, QStringLiteral("1. Direct API: "), config.validate_hf_token_direct_api(token));
        add_check(lines, QStringLiteral("2. Hub Library: "), config.validate_hf_token_hub_library(token));
        add_check(lines, QStringLiteral("3. Model Access: "), config.validate_hf_token_model_access(token));
        const ServiceStatus* stored = validation_status_ ? &validation_status_->huggingface : nullptr;
        lines << QString() << QStringLiteral("=== Current Status ===");
        lines << QStringLiteral("Available: ") +
                     (stored && stored->available ? QStringLiteral("True") : QStringLiteral("False"));
        lines << QStringLiteral("Error: ") +
                     (stored && !stored->error.empty() ? text(stored->error) : QStringLiteral("None"));
        desktop_->info(root_, QStringLiteral("Hugging Face Token Debug Info"), lines.join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        desktop_->error(root_, QStringLiteral("Debug Error"),
                        QStringLiteral("Failed to debug token validation: ") + e.what());
    }
}

void ImageGeneratorGUI::test_hf_token_with_generation() {
    if (refuse_token_tool_while_busy()) return;
    try {
        if (!generator_) throw std::runtime_error(kNoEngine);
        if (generator_->hf_token().empty()) {
            desktop_->error(root_, QStringLiteral("Test Failed"), QStringLiteral("No Hugging Face token found in .env file"));
            return;
        }
        const bool go = desktop_->ask_yes_no(
            root_, QStringLiteral("Test Token with Generation"),
            QStringLiteral("This will attempt to generate a simple test image using your Hugging Face token.\n\n"
                           "This will use some of your quota but will definitively test if your token works.\n\n"
                           "Continue with the test?"));
        if (!go) return;
        set_loading_state(true, QStringLiteral("Testing token with simple generation..."));
        run_token_test();
        set_loading_state(false);
    } catch (const std::exception& e) {
        set_loading_state(false);
        desktop_->error(root_, QStringLiteral("Test Error"), QStringLiteral("Failed to test token: ") + e.what());
    }
}

void ImageGeneratorGUI::run_token_test() {
    // The request blocks this thread; paint the busy state before it starts.
    status_label_->repaint();
    progress_label_->repaint();
    QString failure;
    try {
        generator_->generate_image_with_huggingface(kTestPrompt);  // the image is only proof; it is dropped
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }

    if (failure.isNull()) {
        hf_permanently_available_ = true;
        if (validation_status_) {
            validation_status_->huggingface.available = true;
            validation_status_->huggingface.error.clear();
        }
        update_service_status_display();
        update_service_combo_availability();
        desktop_->info(root_, QStringLiteral("Token Test Successful"),
                       QStringLiteral("Your Hugging Face token is working correctly!\n\n"
                                      "The status indicator has been updated to show it as valid."));
        return;
    }
    const QString folded = failure.toLower();
    if (folded.contains(QStringLiteral("401")) || folded.contains(QStringLiteral("authentication"))) {
        desktop_->error(root_, QStringLiteral("Token Test Failed"),
                        QStringLiteral("Authentication failed - your token is invalid or expired"));
    } else if (folded.contains(QStringLiteral("quota")) || folded.contains(QStringLiteral("rate limit"))) {
        desktop_->warning(root_, QStringLiteral("Token Test - Quota Issue"),
                          QStringLiteral("Your token is valid but you have no remaining quota.\n\n"
                                         "This means your token works but you need to wait for quota reset or "
                                         "upgrade your plan."));
    } else {
        desktop_->error(root_, QStringLiteral("Token Test Failed"), QStringLiteral("Generation failed: ") + failure);
    }
}

}  // namespace zorblax
