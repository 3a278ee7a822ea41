/*
 * Builds a deck as Markdown or as LaTeX beamer source, and holds the text helpers for cleaning,
 * splitting and describing figures. Both builders walk the deck in the same order: title, figures,
 * credits. Each piece of wording is folded to one line and escaped for the target format just
 * before it joins the output. Credit lines are assembled as plain text first, so each builder can
 * apply its own escaping. The functions share no state and work only from their arguments.
 */
#include "gallery/deck_writer.h"
#include "gallery/deck_text.h"

#include <QList>

#include <string>

namespace zorblax {
namespace {

bool allowed_in_xml(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r') return true;
    if (c < 0x20) return false;
    return c != 0xFFFE && c != 0xFFFF;
}

/** One line: line ends and tabs become spaces, as in an alt text or a list item. */
std::string one_line(std::string_view text) {
    // Each matching byte becomes one space, so CR LF gives two and the length is unchanged. Bytes
    // of multi-byte UTF-8 characters never equal these ASCII values.
    std::string line;
    for (const char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    return line;
}

// Folding first keeps a line end in a title from ending its heading or starting a new block.
std::string markdown_escaped(std::string_view text) {
    std::string out;
    for (const char c : one_line(text)) {
        if (c == '\\' || c == '[' || c == ']' || c == '*' || c == '_' || c == '`' || c == '<' || c == '>') out += '\\';
        out += c;
    }
    return out;
}

// Works in a single pass, so the braces it inserts are not escaped again: a\b becomes
// a\textbackslash{}b, where {} also keeps the b out of the command name.
std::string latex_escaped(std::string_view text) {
    std::string out;
    for (const char c : one_line(text)) {
        switch (c) {
        case '\\': out += "\\textbackslash{}"; break;
        case '~': out += "\\textasciitilde{}"; break;
        case '^': out += "\\textasciicircum{}"; break;
        case '#': case '$': case '%': case '&': case '_': case '{': case '}':
            out += '\\';
            out += c;
            break;
        default:
            // Control characters other than the spaces above have no place in a document.
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

// "images" and "images/" both give "images/"; an empty folder stays empty, so image names do not
// turn into paths from the root.
std::string folder_prefix(std::string_view folder) {
    std::string prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

}  // namespace

QString xml_text(std::string_view text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    out.reserve(decoded.size());
    // Going by whole code points keeps a character outside the 16-bit range, stored as two QChars,
    // in one piece.
    for (const char32_t c : decoded.toUcs4()) {
        if (allowed_in_xml(c)) out += QString::fromUcs4(&c, 1);
    }
    return out;
}

std::vector<std::string> text_lines(std::string_view text) {
    // Starting with one element keeps back() valid; text ending in a line end therefore yields a
    // last empty line.
    std::vector<std::string> lines{""};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Steps over the LF of a CR LF pair, which would otherwise add an extra empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

// The literal contains no NUL, so all eight signature bytes are compared; shorter input gives
// false.
bool is_png(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

std::vector<std::string> speaker_notes(const DeckFigure& figure) {
    std::vector<std::string> notes;
    if (!figure.prompt.empty()) notes.push_back("Prompt: " + one_line(figure.prompt));
    if (!figure.model.empty() || !figure.service.empty()) {
        std::string made = "Made with " + (figure.model.empty() ? figure.service : figure.model);
        if (!figure.model.empty() && !figure.service.empty()) made += " via " + figure.service;
        notes.push_back(made + ".");
    }
    // Callers get at least one entry, even for a figure with nothing known.
    if (notes.empty()) notes.emplace_back();
    return notes;
}

std::string deck_credit_line(const DeckCredit& credit) {
    std::string line = credit.model.empty() ? credit.service : credit.model;
    if (!credit.model.empty() && !credit.service.empty()) line += " via " + credit.service;
    line += ": " + std::to_string(credit.figures) + (credit.figures == 1 ? " figure" : " figures");
    if (!credit.date.empty()) line += ", " + credit.date;
    line += ".";
    if (!credit.terms.empty()) line += " Terms: " + credit.terms;
    return line;
}

std::string markdown_deck(const Deck& deck, std::string_view images_folder) {
    const std::string prefix = folder_prefix(images_folder);
    std::string out = "# " + markdown_escaped(deck.title) + "\n";
    for (const DeckFigure& figure : deck.figures) {
        // The blank line before --- matters: directly under text, Markdown would read it as a
        // heading underline.
        out += "\n---\n\n## " + markdown_escaped(figure.title) + "\n\n";
        out += "![" + markdown_escaped(figure.alt_text) + "](" + prefix + figure.image_name + ")\n";
        if (!figure.caption.empty()) out += "\n" + markdown_escaped(figure.caption) + "\n";
    }
    out += "\n---\n\n## Credits\n\n";
    for (const DeckCredit& credit : deck.credits) out += "- " + markdown_escaped(deck_credit_line(credit)) + "\n";
    return out;
}

std::string beamer_deck(const Deck& deck, std::string_view images_folder) {
    const std::string prefix = folder_prefix(images_folder);
    std::string out =
        "\\documentclass[aspectratio=169]{beamer}\n"
        "\\usepackage[T1]{fontenc}\n"
        "\\usepackage{graphicx}\n"
        "\\title{" + latex_escaped(deck.title) + "}\n"
        "\\date{}\n"
        "\\begin{document}\n"
        "\\begin{frame}\n  \\titlepage\n\\end{frame}\n";
    for (const DeckFigure& figure : deck.figures) {
        out += "\n\\begin{frame}{" + latex_escaped(figure.title) + "}\n  \\centering\n";
        // With keepaspectratio, width and height are limits rather than a stretch; 0.72 leaves
        // height for the frame title and caption.
        out += "  \\includegraphics[width=\\textwidth,height=0.72\\textheight,keepaspectratio,alt={" +
               latex_escaped(figure.alt_text) + "}]{" + prefix + figure.image_name + "}\n";
        if (!figure.caption.empty()) out += "\n  \\small " + latex_escaped(figure.caption) + "\n";
        out += "\\end{frame}\n";
    }
    out += "\n\\begin{frame}{Credits}\n  \\begin{itemize}\n";
    for (const DeckCredit& credit : deck.credits) out += "    \\item " + latex_escaped(deck_credit_line(credit)) + "\n";
    // LaTeX reports an error for an itemize without any item, so an empty one with no bullet
    // stands in.
    if (deck.credits.empty()) out += "    \\item[] \n";
    out += "  \\end{itemize}\n\\end{frame}\n\\end{document}\n";
    return out;
}

}  // namespace zorblax
