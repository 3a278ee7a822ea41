/*
 * Builds the text sent to the language model from a resolved domain and style, and tidies the text
 * that comes back. Both request builders collect lines in a vector, add the domain and style lines
 * only when the selection's flags are set, and join them at the end. Each request has its own
 * reply cleaner, and the two strip quotes by different rules. The functions turn strings into
 * strings and keep nothing between calls.
 */
#include "catalogue/prompt_requests.h"

#include <vector>

namespace zorblax {
namespace {

constexpr const char* kWhiteSpace = " \t\n\r\f\v";

// The break goes before every line but the first, so an empty entry shows as a blank line: "a",
// "", "b" gives "a\n\nb".
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    // Text that is empty or all white space must leave here: first would be npos, and substr
    // throws for a start past the end.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    // Both positions are inclusive, hence the + 1: for " ab " first is 1 and last is 2, so two
    // characters are kept.
    return text.substr(first, last - first + 1);
}

/** "domain context", "artistic style" or both joined by " and ", as the selection has them. */
std::string context_words(const ResolvedSelection& s, const char* domain_words) {
    std::string words;
    if (s.has_domain) words = domain_words;
    // The joiner appears only when domain words stand before it. With neither flag set the result
    // is empty, which the callers take as the sign to leave the phrase out.
    if (s.has_style) words += std::string(words.empty() ? "" : " and ") + "artistic style";
    return words;
}

std::string style_line(const ResolvedSelection& s) {
    return "- Use the artistic style: \"" + s.selected_style.value_or("") + "\"";
}

const char* const kVaryLine = "- Vary the starting approach (don't always begin with \"a vibrant...\")";

}  // namespace

std::string random_prompt_request(const ResolvedSelection& s, bool positive_only) {
    std::vector<std::string> lines;
    lines.push_back(std::string(positive_only ? "Generate ONE image prompt that has a positive impact on people's mood."
                                              : "Generate ONE creative and interesting image prompt.") +
                    " Structure the prompt so it would work well with common AI systems like Stable Diffusion, "
                    "DALL-E, and Pollinations.");
    // The separator lines in this request hold four spaces, while those in the enhancement request
    // are empty; joining keeps both as they are.
    lines.push_back("    ");
    lines.push_back("Requirements:");
    if (positive_only) {
        lines.push_back("- Must evoke wonder and interest for exploration");
        lines.push_back("- Avoid any scary, dark, or complex themes");
    } else {
        lines.push_back("- Can explore any theme, mood, or concept");
        lines.push_back("- No restrictions on tone or emotional content");
    }
    if (s.has_domain) {
        lines.push_back("- Focus specifically on the domain of: " + s.domain_name);
        const std::string context = s.domain_context.value_or("");
        // A missing context and an empty one are treated alike: either gives the stock phrase, so
        // the line never stops at its colon.
        lines.push_back("- Domain context: " + (context.empty() ? std::string("A detailed creative context.") : context));
    }
    if (s.has_style) lines.push_back(style_line(s));
    lines.push_back(kVaryLine);
    lines.push_back("- Make it approximately 50 words");
    lines.push_back("    ");
    lines.push_back(std::string("Return ONLY the complete prompt") + (s.has_style ? " with the specified style" : "") +
                    ", no explanations.");
    return join_lines(lines);
}

std::string enhance_prompt_request(const std::string& base_prompt, const ResolvedSelection& s, bool positive_only) {
    // With a domain and no style the opening reads "Add domain-specific context while making it
    // more engaging:"; with neither it is just "Make it more engaging:".
    const std::string opening_words = context_words(s, "domain-specific context");
    std::vector<std::string> lines;
    lines.push_back(
        "Enhance and improve the following image prompt to make it more detailed, vivid, and effective for AI "
        "image generation. " +
        (opening_words.empty() ? std::string("Make it more engaging:")
                               : "Add " + opening_words + " while making it more engaging:"));
    lines.push_back("");
    lines.push_back("Base prompt: \"" + base_prompt + "\"");
    lines.push_back("");
    lines.push_back("Requirements:");
    lines.push_back("- Enhance the prompt while keeping the core concept intact");
    if (s.has_domain) lines.push_back("- Add domain-specific context from: " + s.domain_name);
    if (s.has_style) lines.push_back(style_line(s));
    lines.push_back(positive_only ? "- Keep the enhanced prompt positive and mood-lifting"
                                  : "- Preserve the original mood and tone of the prompt");
    lines.push_back("- Make the prompt more detailed and descriptive");
    lines.push_back("- Ensure it works well with AI systems like Stable Diffusion, DALL-E, and Pollinations");
    lines.push_back(kVaryLine);
    lines.push_back("- Make it approximately 50 words");
    lines.push_back("");
    // Unlike the random request, which falls back on a stock phrase, a missing or empty context
    // drops this whole section along with its blank line.
    if (s.has_domain && s.domain_context && !s.domain_context->empty()) {
        lines.push_back("Domain context: " + *s.domain_context);
        lines.push_back("");
    }
    // With trailer words the sentence ends "naturally.." - two full stops, as written.
    const std::string trailer_words = context_words(s, "domain context");
    lines.push_back("Generate ONE enhanced prompt" +
                    (trailer_words.empty() ? std::string() : " that incorporates the " + trailer_words + " naturally.") +
                    ". Return ONLY the complete prompt, no explanations.");
    return join_lines(lines);
}

std::string clean_random_prompt_reply(const std::string& reply) {
    // White space has to go first, or it would hide the quotes from the search below. White space
    // inside the quotes stays.
    std::string text = trimmed(reply);
    const auto first = text.find_first_not_of('"');
    // A reply of quotes alone ends here, as does one that trimming left empty.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of('"');
    return text.substr(first, last - first + 1);
}

std::string clean_enhanced_prompt_reply(const std::string& reply) {
    std::string text = trimmed(reply);
    // The empty test must come first, because front and back need at least one character. Only the
    // outer pair goes, so ""a fox"" becomes "a fox" with one pair left.
    if (text.empty() || text.front() != '"' || text.back() != '"') return text;
    // A lone quote both begins and ends the text, and leaves nothing.
    return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

std::string enhancement_log_prefix(const std::string& base_prompt) {
    // Cut after 50 characters, never inside one.
    std::size_t end = 0;
    for (int count = 0; end < base_prompt.size() && count < 50; ++count) {
        // One step passes the first byte of a character, and the inner loop passes its UTF-8
        // continuation bytes (10xxxxxx). A two-byte "é" thus moves end by 2 but count by 1.
        ++end;
        while (end < base_prompt.size() && (static_cast<unsigned char>(base_prompt[end]) & 0xC0) == 0x80) ++end;
    }
    // The dots are added even when nothing was cut: "fox" gives "ENHANCING PROMPT: fox..." and the
    // line break.
    return "ENHANCING PROMPT: " + base_prompt.substr(0, end) + "...\n";
}

}  // namespace zorblax
