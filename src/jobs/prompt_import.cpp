#include "jobs/prompt_import.h"

#include "base/ascii.h"
#include "services/image_sources.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

namespace zorblax {
namespace {

// The result is a view into the caller's text, so it lives only as long as that text.
std::string_view trimmed(std::string_view text) {
    // A fixed ASCII list does not depend on the locale and leaves the bytes of multi-byte UTF-8
    // characters alone.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) { return ascii_lower(std::string(text)); }

std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12px" stops at 'p' and gives nothing, as do an empty text,
    // a leading '+' and a number too large for int. A minus sign is accepted, so callers check the
    // range themselves.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Shows at most 40 bytes of a cell, so a very long one does not flood the message; "..." marks the
// cut.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    return "\"" + shown + "\"";
}

std::string service_keys() {
    std::string keys;
    for (const ServiceDescription& service : registered_services()) {
        if (!keys.empty()) keys += ", ";
        keys += service.id.key();
    }
    return keys;
}

/** One CSV record: its fields and the line it starts on. */
struct CsvRecord {
    // Field text without its enclosing quotes; spaces around it are still there, and parse_csv()
    // trims them.
    std::vector<std::string> fields;
    int line = 0;
    // The text ended inside a quoted field, so this record took in everything up to the end.
    bool unclosed_quote = false;
};

/** Splits CSV text into records (RFC 4180: quoted fields may hold commas, "" and line
 *  breaks; CRLF or LF ends a record). */
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    // Reads one record byte by byte; false once the text is used up. A line break at the very end
    // starts no further record, while an empty line in between gives a record with one empty
    // field.
    bool next(CsvRecord& record) {
        if (at_ >= text_.size()) return false;
        record.fields.clear();
        record.line = line_;
        record.unclosed_quote = false;
        std::string field;
        bool in_quotes = false;
        bool was_quoted = false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (in_quotes) {
                if (c == '"') {
                    // A doubled quote stands for one quote character and the field stays open; a
                    // single one closes it. So "a ""b""" reads as a "b".
                    if (at_ < text_.size() && text_[at_] == '"') {
                        field += '"';
                        ++at_;
                    } else {
                        in_quotes = false;
                    }
                } else if (c == '\n') {
                    ++line_;
                    field += c;
                } else if (c != '\r' || at_ >= text_.size() || text_[at_] != '\n') {
                    field += c;  // a CRLF inside quotes is kept as one line break
                }
            } else if (c == '"' && !was_quoted && trimmed(field).empty()) {
                field.clear();
                in_quotes = was_quoted = true;
            } else if (c == ',') {
                record.fields.push_back(std::move(field));
                field.clear();
                was_quoted = false;
            } else if (c == '\n') {
                ++line_;
                break;
            } else if (c != '\r' || (at_ < text_.size() && text_[at_] != '\n')) {
                field += c;
            }
        }
        if (in_quotes) record.unclosed_quote = true;
        // No comma follows the last field, so it is added here; a record therefore has at least
        // one field.
        record.fields.push_back(std::move(field));
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    // Also counts line breaks inside quotes, so a record after a multi-line field still gets its
    // true starting line.
    int line_ = 1;
};

enum class Column { Prompt, NegativePrompt, Service, Size, Seed, Count, Domain, Style, Format };

// The keys are lower case, so a name must be lowered before it is looked up.
const std::map<std::string, Column, std::less<>>& column_names() {
    static const std::map<std::string, Column, std::less<>> kNames{
        {"prompt", Column::Prompt}, {"negative_prompt", Column::NegativePrompt},
        {"service", Column::Service}, {"size", Column::Size},
        {"seed", Column::Seed}, {"count", Column::Count},
        {"domain", Column::Domain}, {"style", Column::Style},
        {"format", Column::Format},
    };
    return kNames;
}

/** Applies one cell to the job; the reason it cannot, or empty. */
std::string apply_cell(Column column, std::string_view cell, Job& job) {
    switch (column) {
    case Column::Prompt:
        job.prompt = std::string(cell);
        return {};
    case Column::NegativePrompt:
        job.options.negative_prompt = std::string(cell);
        return {};
    case Column::Domain:
        job.domain = std::string(cell);
        return {};
    case Column::Style:
        job.style = std::string(cell);
        return {};
    case Column::Service:
        if (const auto service = service_from_key(cell)) {
            job.service = *service;
            return {};
        }
        return "the service " + quoted(cell) + " is not one of " + service_keys();
    case Column::Size:
        // A failed parse leaves job.options untouched.
        if (parse_image_size(cell, job.options)) return {};
        return "the size " + quoted(cell) + " is neither WIDTHxHEIGHT (each 1 to 8192) nor a shape such as 16:9";
    case Column::Seed:
        if (const auto seed = parse_seed(cell)) {
            job.options.seed = *seed;
            return {};
        }
        return "the seed " + quoted(cell) + " is not a whole number from 0 to 4294967295";
    case Column::Count:
        if (const auto count = whole_number(cell); count && *count >= 1 && *count <= 4) {
            job.options.count = *count;
            return {};
        }
        return "the count " + quoted(cell) + " is not a whole number from 1 to 4";
    case Column::Format: {
        const std::string format = lowered(cell);
        if (format == "png" || format == "jpg" || format == "jpeg") {
            // "jpeg" is stored as "jpg", so a job only ever gets one of two spellings from here.
            job.format = format == "png" ? "png" : "jpg";
            return {};
        }
        return "the format " + quoted(cell) + " is neither png nor jpg";
    }
    }
    return {};
}

void add_limit_note(PromptImport& result, int line) {
    result.skipped.push_back({line, "this line and those after it were not imported: one file gives at most " +
                                        std::to_string(kMaxImportedPrompts) + " prompts"});
}

void parse_text(std::string_view text, const Job& defaults, PromptImport& result) {
    int line_number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        ++line_number;
        // Without a final line break find() gives npos, and the minimum turns that into the end of
        // the text; `at` then lands past the end and stops the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = trimmed(text.substr(at, end - at));
        at = end + 1;
        // The line is already trimmed, so an indented `#` starts a comment as well. Such lines
        // still count in line_number.
        if (line.empty() || line.front() == '#') continue;
        // Checked only when a further prompt turns up, so a file with exactly the maximum gets no
        // note, even with blank lines or comments after it.
        if (result.jobs.size() == kMaxImportedPrompts) {
            add_limit_note(result, line_number);
            return;
        }
        Job job = defaults;
        job.prompt = std::string(line);
        result.jobs.push_back(std::move(job));
    }
}

void parse_csv(std::string_view text, const Job& defaults, PromptImport& result) {
    CsvReader reader(text);
    CsvRecord record;
    std::vector<std::optional<Column>> columns;
    bool header_read = false;
    while (reader.next(record)) {
        const bool blank = std::all_of(record.fields.begin(), record.fields.end(),
                                       [](const std::string& field) { return trimmed(field).empty(); });
        if (!header_read) {
            if (blank) continue;
            header_read = true;
            bool has_prompt = false;
            for (const std::string& name : record.fields) {
                const auto found = column_names().find(lowered(trimmed(name)));
                if (found == column_names().end()) {
                    columns.emplace_back();
                    result.skipped.push_back(
                        {record.line, "the column " + quoted(trimmed(name)) + " is not known and was left out"});
                    continue;
                }
                // Which of two would count is anyone's guess: the file is asked to say.
                if (std::find(columns.begin(), columns.end(), found->second) != columns.end()) {
                    result.error = "The CSV file names the column \"" + found->first +
                                   "\" twice. Keep one and import it again.";
                    result.skipped.clear();
                    return;
                }
                has_prompt = has_prompt || found->second == Column::Prompt;
                columns.emplace_back(found->second);
            }
            if (!has_prompt) {
                result.error = "The CSV file has no \"prompt\" column. Its first line must name the columns, "
                               "for example: prompt,size,seed";
                result.skipped.clear();
                return;
            }
            continue;
        }
        if (blank && !record.unclosed_quote) continue;
        if (result.jobs.size() == kMaxImportedPrompts) {
            add_limit_note(result, record.line);
            return;
        }
        if (record.unclosed_quote) {
            result.skipped.push_back({record.line, "a quoted field is not closed with \""});
            return;
        }
        // As in a text file, a line that starts with # is a comment; said, not lost.
        if (!record.fields.empty() && trimmed(record.fields[0]).starts_with('#')) {
            result.skipped.push_back({record.line, "it starts with # and was taken as a comment"});
            continue;
        }
        if (record.fields.size() > columns.size()) {
            result.skipped.push_back({record.line, "it has " + std::to_string(record.fields.size()) +
                                                       " fields but the header names " + std::to_string(columns.size()) +
                                                       " (put a prompt holding commas in double quotes)"});
            continue;
        }
        Job job = defaults;
        job.prompt.clear();
        std::string problem;
        for (std::size_t i = 0; i < record.fields.size() && problem.empty(); ++i) {
            const std::string_view cell = trimmed(record.fields[i]);
            if (columns[i] && !cell.empty()) problem = apply_cell(*columns[i], cell, job);
        }
        if (problem.empty() && job.prompt.empty()) problem = "it has no prompt";
        if (!problem.empty()) {
            result.skipped.push_back({record.line, std::move(problem)});
            continue;
        }
        result.jobs.push_back(std::move(job));
    }
    if (!header_read) result.error = "The file holds no prompts.";
}

/** The length of the UTF-8 sequence starting at text[at], or 0 when it is not one. */
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // `at` must lie inside the text; the length is checked only for the bytes after it.
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // The narrower cases must come before the E1 to EF range, which includes ED. The second-byte
    // limits for E0 and F0 refuse overlong forms, and the one for F4 refuses values above
    // U+10FFFF. C0, C1 and stray continuation bytes match no case and end in 0.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;  // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    // Refuses a sequence cut off by the end of the text before any byte past it is read.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

int first_line_not_utf8(std::string_view text) {
    int line = 1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence(text, at);
        // The count covers the line breaks before the bad byte, so this is the line holding it.
        if (length == 0) return line;
        if (text[at] == '\n') ++line;
        at += length;
    }
    return 0;
}

bool parse_image_size(std::string_view text, ImageOptions& options) {
    text = trimmed(text);
    for (const ShapeChoice& choice : image_shapes()) {
        // A shape with 0 here has no ratio to match.
        if (choice.across == 0) continue;
        // Compares the written ratio exactly: "16:9" can match, but "32:18" or "16 : 9" is not
        // reduced or respaced to fit.
        if (text == std::to_string(choice.across) + ":" + std::to_string(choice.down)) {
            options.shape = choice.shape;
            return true;
        }
    }
    const std::size_t x = text.find_first_of("xX");
    // Splits at the first x: "1024 x 768" gives 1024 and 768 after trimming, while "10x20x30"
    // fails because "20x30" is not a number.
    if (x == std::string_view::npos) return false;
    const auto width = whole_number(trimmed(text.substr(0, x)));
    const auto height = whole_number(trimmed(text.substr(x + 1)));
    constexpr int kLargestSide = 8192;
    if (!width || !height || *width < 1 || *height < 1 || *width > kLargestSide || *height > kLargestSide) return false;
    // `options` is written only after both sides have passed, which keeps it unchanged on failure.
    options.shape = ImageShape::Custom;
    options.custom_width = *width;
    options.custom_height = *height;
    return true;
}

std::string PromptImport::report() const {
    if (!ok()) return error;
    std::string text = imported == 1 ? "Imported 1 prompt." : "Imported " + std::to_string(imported) + " prompts.";
    for (const ImportNote& note : skipped) text += "\nLine " + std::to_string(note.line) + ": " + note.text;
    return text;
}

PromptFileKind prompt_file_kind(const std::filesystem::path& file) {
    return lowered(file.extension().string()) == ".csv" ? PromptFileKind::Csv : PromptFileKind::Text;
}

PromptImport parse_prompts(std::string_view text, PromptFileKind kind, const Job& defaults) {
    PromptImport result;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (const int line = first_line_not_utf8(text)) {
        result.error = "The file is not UTF-8 text (line " + std::to_string(line) +
                       "). Save it with the UTF-8 encoding and import it again.";
        return result;
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n') + 1;
        result.error = "The file holds a NUL byte (line " + std::to_string(line) +
                       "), so it is not plain text. Save it as UTF-8 text and import it again.";
        return result;
    }
    // Lines that end in a carriage return alone (old Mac files) are lines all the same.
    std::string unified;
    if (text.find('\r') != std::string_view::npos) {
        unified.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool lone_cr = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
            unified += lone_cr ? '\n' : text[i];
        }
        text = unified;
    }
    if (kind == PromptFileKind::Csv)
        parse_csv(text, defaults, result);
    else
        parse_text(text, defaults, result);
    if (result.ok() && result.jobs.empty() && result.skipped.empty()) result.error = "The file holds no prompts.";
    if (!result.ok()) result.jobs.clear();
    result.imported = result.jobs.size();
    return result;
}

PromptImport import_prompts(const std::filesystem::path& file, const Job& defaults) {
    PromptImport result;
    std::error_code error;
    // The error_code overload does not throw; a missing path, a directory or a pipe all end up
    // here.
    if (!std::filesystem::is_regular_file(file, error)) {
        result.error = "\"" + file.string() + "\" is not a file that can be imported.";
        return result;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxImportFileBytes) {
        result.error = error ? "\"" + file.string() + "\" cannot be read: " + error.message() + "."
                             : "\"" + file.string() + "\" is larger than 64 MB; split it into smaller files.";
        return result;
    }
    // Binary mode keeps the bytes as stored, so the count read agrees with file_size() on systems
    // that translate line ends.
    std::ifstream in(file, std::ios::binary);
    std::string text(size, '\0');
    // read() fails if fewer than `size` bytes arrive, so a file that shrank since its size was
    // taken is refused, not half imported. An empty file passes and gets its error from
    // parse_prompts().
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        result.error = "\"" + file.string() + "\" cannot be read.";
        return result;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse_prompts(text, prompt_file_kind(file), defaults);
}

}  // namespace zorblax
