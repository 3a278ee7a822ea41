#pragma once

#include "app/feature_context.h"
#include "base/cancel_flag.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace zorblax {

class ImageGenerator;

/** The prompt assistant: Random Prompt and Enhance Prompt ask Gemini on a worker
 *  under the busy state; the prompt it writes goes into the box and the history. */
class PromptAssistant : public QObject {
    Q_OBJECT
public:
    PromptAssistant(FeatureContext context, QObject* parent);

    void clear_prompt();
    void generate_random_prompt_threaded();
    void generate_prompt_threaded();
    /** A prompt Gemini wrote (random or enhanced): into the box and the history. */
    void on_prompt_written(const QString& prompt, const QString& status);

private:
    void start_prompt_worker(std::function<std::string(ImageGenerator&, const CancelFlagPtr&)> request,
                             const QString& success_status, const QString& failure_prefix);
    void on_error(const QString& message);

    FeatureContext context_;
};

}  // namespace zorblax
