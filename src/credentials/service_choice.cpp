/*
 * Builds the texts shown when a keyed service cannot be used. service_unavailable_message picks by
 * service; for Hugging Face it hands the kind of problem on to a second choice, which gives repair
 * steps for a missing, malformed or refused token and quotes the error text for the rest. The
 * longer texts are lists of lines joined by newlines, where an empty QString makes a blank line.
 */
#include "credentials/service_choice.h"

namespace zorblax {

QString settings_instead_line() {
    return QStringLiteral("Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.");
}

QString service_unavailable_message(KeyedService service, const ServiceStatus& status) {
    const QString error = QString::fromStdString(status.error);
    switch (service) {
        case KeyedService::OpenAI:
            // A working key whose account lists no image model: that, not the key, is the problem.
            if (status.problem == KeyProblem::NoImageModel) {
                // The error text, such as that of no_openai_image_model_error, ends without a full
                // stop, so one is added.
                return QStringLiteral("DALL-E is not available.\n\n") + error + QLatin1Char('.');
            }
            // The other problems share one text, which leaves out status.error.
            return service_choice::dalle_unavailable_message();
        case KeyedService::HuggingFace:
            // An empty error would leave a bare "Error: " in the fallback message.
            return service_choice::stable_diffusion_unavailable_message(
                status.problem, error.isEmpty() ? QStringLiteral("Unknown error") : error);
        case KeyedService::Gemini: break;
    }
    // Gemini gets its error text as it stands, which is an empty message when the check left none.
    return error;
}

}  // namespace zorblax

namespace zorblax::service_choice {
QString dalle_unavailable_message() {
    return QStringLiteral("DALL-E is not available. Please configure OPENAI_API_KEY in your .env file.\n") +
           settings_instead_line();
}

QString stable_diffusion_unavailable_message(KeyProblem problem, const QString& hf_error) {
    QStringList lines{QStringLiteral("Stable Diffusion is not available."), QString()};
    if (problem == KeyProblem::Missing) {
        // The + binds tighter than <<, so the page's address joins the step before it instead of
        // becoming a line of its own.
        lines << QStringLiteral("HUGGINGFACE_API_TOKEN not found in .env file.") << QString()
              << QStringLiteral("To fix this:") << QStringLiteral("1. Get a token from: ") + kTokenPage
              << QStringLiteral("2. Add to .env file: HUGGINGFACE_API_TOKEN=your_token_here")
              << QStringLiteral("3. Right-click the StableDiff status indicator and select 'Refresh Token Status'");
    } else if (problem == KeyProblem::Format) {
        lines << QStringLiteral("Invalid token format detected.") << QString()
              << QStringLiteral("Hugging Face tokens should start with 'hf_'.") << QString()
              << QStringLiteral("To fix this:") << QStringLiteral("1. Check your token at: ") + kTokenPage
              << QStringLiteral("2. Update .env file with correct token")
              << QStringLiteral("3. Right-click the StableDiff status indicator and select 'Refresh Token Status'");
    } else if (problem == KeyProblem::AuthenticationFailed) {
        lines << QStringLiteral("Token authentication failed.") << QString()
              << QStringLiteral("Your token may be invalid, expired, or revoked.") << QString()
              << QStringLiteral("To fix this:") << QStringLiteral("1. Check your token at: ") + kTokenPage
              << QStringLiteral("2. Generate a new token if needed") << QStringLiteral("3. Update .env file")
              << QStringLiteral("4. Right-click the StableDiff status indicator and select 'Refresh Token Status'");
    } else {
        // Returns before the settings line is added: for an unclassified problem the advice is to
        // check again, not to enter another token.
        return stable_diffusion_error_message(hf_error);
    }
    lines << QString() << settings_instead_line();
    return lines.join(QLatin1Char('\n'));
}

QString stable_diffusion_error_message(const QString& hf_error) {
    return QStringList{QStringLiteral("Stable Diffusion is not available."), QString(),
                       QStringLiteral("Error: ") + hf_error, QString(),
                       QStringLiteral("Right-click the StableDiff status indicator and select 'Refresh Token "
                                      "Status' to revalidate.")}
        .join(QLatin1Char('\n'));
}

}  // namespace zorblax::service_choice
