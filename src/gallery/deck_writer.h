#pragma once

#include <QSize>

#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

/** One figure of a deck, in slide order: the encoded image as it goes into the deck
 *  and what the slide says about it. */
struct DeckFigure {
    std::string title;
    std::string image_name;   ///< file name beside the deck, "01-prophase.png"
    std::string image_bytes;  ///< the PNG or JPEG file
    QSize pixels;             ///< the image's size in pixels
    std::string alt_text;
    std::string caption;
    std::string prompt;
    std::string model;
    std::string service;  ///< who runs the service ("OpenAI")
};

/** One line of a deck's credits slide: the figures one model of one service made. */
struct DeckCredit {
    std::string service;
    std::string model;
    int figures = 0;
    std::string date;   ///< "2027-01-05", the newest figure's day
    std::string terms;  ///< where the service's terms are; may be empty

    bool operator==(const DeckCredit&) const = default;
};

/** A deck: a title slide, one slide per figure, a credits slide last. */
struct Deck {
    std::string title;
    std::vector<DeckFigure> figures;
    std::vector<DeckCredit> credits;
};

/** "gpt-image-2 via OpenAI: 5 figures, 2027-01-05. Terms: https://...": one short line,
 *  never a prompt, so that the credits of forty figures fit on one slide. */
std::string deck_credit_line(const DeckCredit& credit);

/** The deck as a PowerPoint file (16:9, Office Open XML): a title slide; per figure
 *  a slide with its title, the picture (its alt text as the picture's description),
 *  the caption under it and the prompt and model in the speaker notes; the credits
 *  last. Returns the file's bytes. */
std::string pptx_deck(const Deck& deck);

/** The deck as Markdown for slide tools that read it ("---" between slides), the
 *  images named relative to the deck, in `images_folder`. */
std::string markdown_deck(const Deck& deck, std::string_view images_folder = "images");

/** The deck as a LaTeX beamer document (16:9), one frame per figure, each picture
 *  with its alt text, the images in `images_folder`. */
std::string beamer_deck(const Deck& deck, std::string_view images_folder = "images");

}  // namespace zorblax
