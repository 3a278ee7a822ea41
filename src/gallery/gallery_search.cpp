#include "gallery/gallery_search.h"

#include <QList>
#include <QString>

namespace zorblax {

namespace {

// The same character classes as the index's tokenizer (see the schema): letters,
// digits, marks, private-use characters and other symbols (emoji) belong to words.
bool is_word_char(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_PrivateUse:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::vector<std::string> search_words(const std::string& text) {
    std::vector<std::string> words;
    const QList<uint> points = QString::fromStdString(text).toUcs4();
    QString word;
    auto flush = [&] {
        if (!word.isEmpty()) words.push_back(word.toStdString());
        word.clear();
    };
    for (uint c : points) {
        if (is_word_char(c)) word.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        else flush();
    }
    flush();
    return words;
}

SearchTerms search_terms(const std::string& text) {
    SearchTerms terms;
    terms.words = search_words(text);
    // The last word is still being typed unless something follows it.
    const QList<uint> points = QString::fromStdString(text).toUcs4();
    terms.last_open = !terms.words.empty() && is_word_char(points.back());
    return terms;
}

namespace {

/** A word as an FTS string: words hold no quote (it is not a word character), but a
 *  completion comes from stored text, so quotes are doubled all the same. */
std::string quoted(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string all_but_last(const SearchTerms& terms) {
    std::string query;
    for (std::size_t i = 0; i + 1 < terms.words.size(); ++i) query += quoted(terms.words[i]) + " AND ";
    return query;
}

}  // namespace

std::string fts_query_for(const std::string& text) {
    const SearchTerms terms = search_terms(text);
    if (terms.words.empty()) return {};
    return all_but_last(terms) + quoted(terms.words.back()) + (terms.last_open ? "*" : "");
}

bool completed_from_known_words(const std::string& word) {
    int letters = 0;
    for (uint c : QString::fromStdString(word).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing) {
            ++letters;
        }
    }
    return letters > 3;
}

std::string fts_query_for(const SearchTerms& terms, const std::vector<Completion>& completions) {
    std::string any;
    for (const Completion& c : completions) any += (any.empty() ? "" : " OR ") + quoted(c.word) + (c.is_start ? "*" : "");
    return all_but_last(terms) + "(" + any + ")";
}

std::string like_pattern_for(const std::string& text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

}  // namespace zorblax
