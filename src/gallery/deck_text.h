#pragma once

#include "gallery/deck_writer.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QXmlStreamWriter;

namespace zorblax {

/** The text as XML may carry it: UTF-8 read leniently, and the characters XML 1.0
 *  forbids (control characters other than tab and line ends, U+FFFE, U+FFFF) left out. */
QString xml_text(std::string_view text);

/** The text's lines (CR LF, CR and LF all end a line); one empty line for no text. */
std::vector<std::string> text_lines(std::string_view text);

/** Whether the bytes are a PNG file (else the deck takes them for JPEG). */
bool is_png(std::string_view bytes);

/** What a figure's speaker notes say: its prompt and the model that made it. */
std::vector<std::string> speaker_notes(const DeckFigure& figure);

// The parts of a PowerPoint package that are the same in every deck.
QByteArray slide_master_part();
QByteArray slide_layout_part();
QByteArray theme_part();
QByteArray presentation_properties_part();
QByteArray view_properties_part();
QByteArray table_styles_part();
QByteArray app_properties_part(int slides);
/** The colour map attributes of a master, onto the element just started. */
void write_colour_map(QXmlStreamWriter& xml);

}  // namespace zorblax
