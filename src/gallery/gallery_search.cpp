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

std::string fts_query_for(const std::string& text) {
    const std::vector<std::string> words = search_words(text);
    // The last word is still being typed unless something follows it.
    const QString typed = QString::fromStdString(text);
    const QList<uint> points = typed.toUcs4();
    const bool last_open = !points.isEmpty() && is_word_char(points.back());
    std::string query;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!query.empty()) query += ' ';
        // Words hold no quote (it is not a word character), so the string needs no escaping.
        query += '"' + words[i] + '"';
        if (last_open && i + 1 == words.size()) query += '*';
    }
    return query;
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
