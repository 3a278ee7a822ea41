// The PowerPoint file of a deck: an Office Open XML package (a zip) holding the
// presentation, one slide master with one blank layout, a theme, a notes master, and
// per slide its part and relationships. Everything a slide shows is its own text box
// or picture, so the slides look the same in every program that opens them.
#include "gallery/deck_writer.h"
#include "gallery/deck_text.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QBuffer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <stdexcept>

namespace zorblax {
namespace {

// Turns a deck into the bytes of a .pptx file, held in memory throughout. pptx_deck() decides the
// slide numbering, builds each part as XML with a Part and the shape helpers, and adds it to a
// Package, which zips it. Parts refer to one another by relationship ids, and these come purely
// from the position of an entry in the list given to relationships_part(); the "rId" literals in
// the XML therefore have to match the order of the lists in pptx_deck(). A part also needs its
// content type, by extension or by override. A failure to write the zip leaves as
// std::runtime_error.
constexpr char kNsA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr char kNsR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kNsP[] = "http://schemas.openxmlformats.org/presentationml/2006/main";
// Ends in a slash: relationships_part() appends a short type name such as "slide".
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Ends in a dot: type_of() appends the rest.
constexpr char kTypes[] = "application/vnd.openxmlformats-officedocument.";

// Slide geometry in EMU (914,400 to the inch): 13.333 x 7.5 inches, 16:9.
constexpr long long kSlideWidth = 12192000;
constexpr long long kSlideHeight = 6858000;
// Left and right margin of the text boxes, and the space kept free below a picture without a
// caption.
constexpr long long kMargin = 457200;
// The title box ends at 228600 + 822960 = 1051560, a tenth of an inch above kPictureTop. Change
// these together, or title and picture overlap.
constexpr long long kTitleTop = 228600;
constexpr long long kTitleHeight = 822960;
constexpr long long kPictureTop = 1143000;
// The caption box ends at 5897880 + 731520 = 6629400, a quarter of an inch above the slide's lower
// edge, the same gap as above the title.
constexpr long long kCaptionTop = 5897880;
constexpr long long kCaptionHeight = 731520;

// A place on a slide or notes page, in EMU. 64 bits are needed because picture_place() multiplies
// such lengths by pixel counts: 11277600 * 1080 is already past the 32-bit range.
struct Rect {
    long long x, y, width, height;
};

// One XML document being written. The writer holds a pointer to bytes_, so bytes_ must be declared
// first and a Part stays where it was made; helpers take xml() by reference and append to it.
class Part {
public:
    Part() : xml_(&bytes_) { xml_.writeStartDocument(QStringLiteral("1.0"), true); }
    QXmlStreamWriter& xml() { return xml_; }
    // Ending the document also closes elements still open. Call it once, when the content is
    // complete.
    QByteArray finish() {
        xml_.writeEndDocument();
        return bytes_;
    }

private:
    QByteArray bytes_;
    QXmlStreamWriter xml_;
};

// Adds to the element started last, so it has to come before any child, text or end of that
// element. The writer escapes the values.
void attributes(QXmlStreamWriter& xml, std::initializer_list<std::pair<const char*, QString>> list) {
    for (const auto& [name, value] : list) xml.writeAttribute(QString::fromLatin1(name), value);
}

QString number(long long value) { return QString::number(value); }

// Declares the three prefixes on the root, which stays open for the caller. The declarations may
// follow the start of the element because its tag is not closed until content comes. With "r"
// known here, attributes written by the address kNsR come out as r:id or r:embed instead of under
// a made-up prefix.
void open_root(QXmlStreamWriter& xml, const char* name) {
    xml.writeStartElement(QString::fromLatin1(name));
    xml.writeNamespace(QString::fromLatin1(kNsA), QStringLiteral("a"));
    xml.writeNamespace(QString::fromLatin1(kNsR), QStringLiteral("r"));
    xml.writeNamespace(QString::fromLatin1(kNsP), QStringLiteral("p"));
}

// The properties a shape tree must begin with, before its first shape. The tree itself takes id 1,
// so the shapes on a page count from 2.
void group_properties(QXmlStreamWriter& xml) {
    xml.writeStartElement(QStringLiteral("p:nvGrpSpPr"));
    xml.writeStartElement(QStringLiteral("p:cNvPr"));
    attributes(xml, {{"id", "1"}, {"name", ""}});
    xml.writeEndElement();
    xml.writeEmptyElement(QStringLiteral("p:cNvGrpSpPr"));
    xml.writeEmptyElement(QStringLiteral("p:nvPr"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("p:grpSpPr"));
    xml.writeStartElement(QStringLiteral("a:xfrm"));
    // The flag tells sizes (cx, cy) from positions (x, y); all are zero, so the group neither
    // moves nor scales its shapes.
    const std::pair<const char*, bool> elements[] = {{"a:off", false}, {"a:ext", true}, {"a:chOff", false}, {"a:chExt", true}};
    for (const auto& [element, size] : elements) {
        xml.writeEmptyElement(QString::fromLatin1(element));
        attributes(xml, {{size ? "cx" : "x", "0"}, {size ? "cy" : "y", "0"}});
    }
    xml.writeEndElement();
    xml.writeEndElement();
}

/** Opens a slide's (or notes page's) root, its common data and its shape tree. */
void begin_slide(QXmlStreamWriter& xml, const char* root) {
    // Leaves three elements open: the root, p:cSld and p:spTree. Shapes written next land in the
    // tree, until finish_slide() closes it.
    open_root(xml, root);
    xml.writeStartElement(QStringLiteral("p:cSld"));
    xml.writeStartElement(QStringLiteral("p:spTree"));
    group_properties(xml);
}

/** Closes what begin_slide opened, the master's colours applied, and gives the part. */
QByteArray finish_slide(Part& part) {
    auto& xml = part.xml();
    // These two ends close the shape tree and p:cSld, as the colour mapping has to be a sibling
    // after p:cSld. The last end below closes the root. A shape helper that left an element open
    // would shift all of this.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("p:clrMapOvr"));
    xml.writeEmptyElement(QStringLiteral("a:masterClrMapping"));
    xml.writeEndElement();
    xml.writeEndElement();
    return part.finish();
}

// Writes the whole p:spPr element: the place and a plain rectangle as outline. Its position among
// its siblings is fixed by the format: after the non-visual properties of a text shape, but after
// the image fill of a picture.
void transform(QXmlStreamWriter& xml, const Rect& rect) {
    xml.writeStartElement(QStringLiteral("p:spPr"));
    xml.writeStartElement(QStringLiteral("a:xfrm"));
    xml.writeEmptyElement(QStringLiteral("a:off"));
    attributes(xml, {{"x", number(rect.x)}, {"y", number(rect.y)}});
    xml.writeEmptyElement(QStringLiteral("a:ext"));
    attributes(xml, {{"cx", number(rect.width)}, {"cy", number(rect.height)}});
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("a:prstGeom"));
    xml.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    xml.writeEmptyElement(QStringLiteral("a:avLst"));
    xml.writeEndElement();
    xml.writeEndElement();
}

// Filled by position at the calls, so the order of the fields counts: {3200, true} is 32 points,
// bold, not centred.
struct TextStyle {
    int size = 1800;  ///< hundredths of a point
    bool bold = false;
    bool centred = false;
};

// Gives each line a paragraph of its own. An empty line becomes a paragraph without a run, which
// keeps the blank line. A text body needs at least one paragraph, so callers with nothing to show
// pass one empty string rather than an empty list.
void paragraphs(QXmlStreamWriter& xml, const std::vector<std::string>& lines, const TextStyle& style) {
    for (const std::string& line : lines) {
        xml.writeStartElement(QStringLiteral("a:p"));
        if (style.centred) {
            // Paragraph properties have to come before the run.
            xml.writeEmptyElement(QStringLiteral("a:pPr"));
            xml.writeAttribute(QStringLiteral("algn"), QStringLiteral("ctr"));
        }
        if (!line.empty()) {
            xml.writeStartElement(QStringLiteral("a:r"));
            xml.writeEmptyElement(QStringLiteral("a:rPr"));
            attributes(xml, {{"lang", "en-US"}, {"sz", QString::number(style.size)}, {"b", style.bold ? "1" : "0"}});
            xml.writeTextElement(QStringLiteral("a:t"), xml_text(line));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
}

// Writes a free text box rather than a placeholder, so its place and text size are given here and
// not taken from the layout. The id must be unique on its slide.
void text_box(QXmlStreamWriter& xml, int id, const char* name, const Rect& rect, const std::vector<std::string>& lines,
              const TextStyle& style) {
    xml.writeStartElement(QStringLiteral("p:sp"));
    xml.writeStartElement(QStringLiteral("p:nvSpPr"));
    xml.writeEmptyElement(QStringLiteral("p:cNvPr"));
    attributes(xml, {{"id", QString::number(id)}, {"name", QString::fromLatin1(name)}});
    xml.writeEmptyElement(QStringLiteral("p:cNvSpPr"));
    xml.writeAttribute(QStringLiteral("txBox"), QStringLiteral("1"));
    xml.writeEmptyElement(QStringLiteral("p:nvPr"));
    xml.writeEndElement();
    transform(xml, rect);
    xml.writeStartElement(QStringLiteral("p:txBody"));
    xml.writeStartElement(QStringLiteral("a:bodyPr"));
    attributes(xml, {{"wrap", "square"}, {"anchor", "t"}});
    // Lets the program shrink text that does not fit the box; the size written is the full one.
    xml.writeEmptyElement(QStringLiteral("a:normAutofit"));
    xml.writeEndElement();
    xml.writeEmptyElement(QStringLiteral("a:lstStyle"));
    paragraphs(xml, lines, style);
    xml.writeEndElement();
    xml.writeEndElement();
}

// The shape only refers to the image; its bytes are a separate part, which pptx_deck() adds and
// relates to the slide.
void picture(QXmlStreamWriter& xml, int id, const DeckFigure& figure, const Rect& rect) {
    xml.writeStartElement(QStringLiteral("p:pic"));
    xml.writeStartElement(QStringLiteral("p:nvPicPr"));
    xml.writeEmptyElement(QStringLiteral("p:cNvPr"));
    // The description is what screen readers and slide programs read as alt text.
    attributes(xml, {{"id", QString::number(id)},
                     {"name", xml_text(figure.image_name)},
                     {"descr", xml_text(figure.alt_text)}});
    xml.writeStartElement(QStringLiteral("p:cNvPicPr"));
    xml.writeEmptyElement(QStringLiteral("a:picLocks"));
    xml.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeEmptyElement(QStringLiteral("p:nvPr"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("p:blipFill"));
    xml.writeEmptyElement(QStringLiteral("a:blip"));
    // The image is the second entry in a figure slide's relationships, after the layout.
    // Reordering that list in pptx_deck() would make this point at another part.
    xml.writeAttribute(QString::fromLatin1(kNsR), QStringLiteral("embed"), QStringLiteral("rId2"));
    // The image is stretched over the whole rectangle, so its proportions are right only because
    // picture_place() gave the rectangle the image's ratio. The lock above matters only when
    // someone resizes it later.
    xml.writeStartElement(QStringLiteral("a:stretch"));
    xml.writeEmptyElement(QStringLiteral("a:fillRect"));
    xml.writeEndElement();
    xml.writeEndElement();
    transform(xml, rect);
    xml.writeEndElement();
}

/** The picture's place: as large as fits between the title and the caption, centred,
 *  its aspect ratio kept. */
Rect picture_place(QSize pixels, bool caption) {
    const long long area_width = kSlideWidth - 2 * kMargin;
    // With a caption the area ends at the caption box: 5897880 - 1143000 = 4754880 high. Without
    // one it runs to the lower margin: 5257800.
    const long long area_height = (caption ? kCaptionTop : kSlideHeight - kMargin) - kPictureTop;
    // An unknown size (QSize holds -1 then) or a zero one counts as 1, which avoids a division by
    // zero; with both sides unknown the picture gets a square.
    const long long w = std::max(1, pixels.width());
    const long long h = std::max(1, pixels.height());
    // Tries the full width first and falls back to the full height. With a caption, 3000 x 1000
    // pixels give 11277600 x 3759200, which fits. 1024 x 1024 would be 11277600 high, so it
    // becomes 4754880 x 4754880.
    long long width = area_width;
    long long height = area_width * h / w;
    if (height > area_height) {
        height = area_height;
        width = area_height * w / h;
    }
    // Centred across the slide and within the picture area: the 3000 x 1000 example starts at y =
    // 1143000 + (4754880 - 3759200) / 2 = 1640840.
    return {(kSlideWidth - width) / 2, kPictureTop + (area_height - height) / 2, width, height};
}

// Writes one of three kinds of slide, told apart by the arguments: neither figure nor body is the
// title slide, a figure gives a picture slide, and a body alone gives the credits. When a figure
// is given, body is not written.
QByteArray slide_part(const std::vector<std::string>& title, const DeckFigure* figure,
                      const std::vector<std::string>& body) {
    Part part;
    auto& xml = part.xml();
    begin_slide(xml, "p:sld");
    // An empty body means "title slide" here, so a credits slide without credits has to pass one
    // empty line to keep its own layout.
    const bool title_slide = figure == nullptr && body.empty();
    if (title_slide) {
        text_box(xml, 2, "Title", {kMargin, 2286000, kSlideWidth - 2 * kMargin, 1600200}, title, {4400, true, true});
    } else {
        text_box(xml, 2, "Title", {kMargin, kTitleTop, kSlideWidth - 2 * kMargin, kTitleHeight}, title, {3200, true});
    }
    if (figure) {
        // The same flag shrinks the picture area and adds the caption box, so the two cannot
        // overlap.
        const bool caption = !figure->caption.empty();
        picture(xml, 3, *figure, picture_place(figure->pixels, caption));
        if (caption) {
            text_box(xml, 4, "Caption", {kMargin, kCaptionTop, kSlideWidth - 2 * kMargin, kCaptionHeight},
                     text_lines(figure->caption), {1600, false, true});
        }
    } else if (!body.empty()) {
        // The box takes the picture's area, down to the lower margin.
        text_box(xml, 3, "Credits", {kMargin, kPictureTop, kSlideWidth - 2 * kMargin, kSlideHeight - kPictureTop - kMargin},
                 body, {1600});
    }
    return finish_slide(part);
}

// Unlike text_box(), this writes a shape tied to a role on the notes page. With null lines no text
// body is written, as for the slide image, which the program draws itself.
void placeholder(QXmlStreamWriter& xml, int id, const char* name, const char* type, const Rect& rect,
                 const std::vector<std::string>* lines) {
    xml.writeStartElement(QStringLiteral("p:sp"));
    xml.writeStartElement(QStringLiteral("p:nvSpPr"));
    xml.writeEmptyElement(QStringLiteral("p:cNvPr"));
    attributes(xml, {{"id", QString::number(id)}, {"name", QString::fromLatin1(name)}});
    xml.writeStartElement(QStringLiteral("p:cNvSpPr"));
    xml.writeEmptyElement(QStringLiteral("a:spLocks"));
    xml.writeAttribute(QStringLiteral("noGrp"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("p:nvPr"));
    xml.writeEmptyElement(QStringLiteral("p:ph"));
    xml.writeAttribute(QStringLiteral("type"), QString::fromLatin1(type));
    // The index links the notes text on a page to the placeholder with the same index on the notes
    // master; both are written here, so they agree. The string_view compares the characters, where
    // comparing the pointers would not.
    if (std::string_view(type) == "body") xml.writeAttribute(QStringLiteral("idx"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeEndElement();
    transform(xml, rect);
    if (lines) {
        xml.writeStartElement(QStringLiteral("p:txBody"));
        xml.writeEmptyElement(QStringLiteral("a:bodyPr"));
        xml.writeEmptyElement(QStringLiteral("a:lstStyle"));
        paragraphs(xml, *lines, {1200});
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// Both boxes are centred on the 6858000 wide notes page: 1143000 + 4572000 + 1143000. The image
// box has the slide's 16:9 ratio and ends at 3257550, above the notes text at 3429000.
constexpr Rect kNotesImage{1143000, 685800, 4572000, 2571750};
constexpr Rect kNotesBody{685800, 3429000, 5486400, 4800600};

// Uses the same ids, roles and places as notes_master_part(), so each placeholder has its
// counterpart there.
QByteArray notes_part(const std::vector<std::string>& lines) {
    Part part;
    auto& xml = part.xml();
    begin_slide(xml, "p:notes");
    placeholder(xml, 2, "Slide Image", "sldImg", kNotesImage, nullptr);
    placeholder(xml, 3, "Notes", "body", kNotesBody, &lines);
    return finish_slide(part);
}

// Does not go through begin_slide() and finish_slide(): a master carries a full colour map, where
// a slide or notes page only says that it uses its master's.
QByteArray notes_master_part() {
    Part part;
    auto& xml = part.xml();
    open_root(xml, "p:notesMaster");
    xml.writeStartElement(QStringLiteral("p:cSld"));
    xml.writeStartElement(QStringLiteral("p:spTree"));
    group_properties(xml);
    placeholder(xml, 2, "Slide Image", "sldImg", kNotesImage, nullptr);
    // One empty line, so that the text body has its required paragraph.
    const std::vector<std::string> empty{""};
    placeholder(xml, 3, "Notes", "body", kNotesBody, &empty);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEmptyElement(QStringLiteral("p:clrMap"));
    // Writes attributes of the p:clrMap element just started, so nothing may come in between.
    write_colour_map(xml);
    xml.writeEndElement();
    return part.finish();
}

// One link from a part to another. The target is relative to the folder of the part that owns the
// link, hence the "../" in many of them.
struct Relationship {
    QString type;  ///< the last part of the type's address, or a whole address
    QString target;
};

// Numbers the entries from rId1 in the order given: {layout, image, notesSlide} become rId1, rId2
// and rId3. Other parts quote these ids, so append to a list rather than insert into it.
QByteArray relationships_part(const std::vector<Relationship>& relationships) {
    Part part;
    auto& xml = part.xml();
    xml.writeStartElement(QStringLiteral("Relationships"));
    xml.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships"));
    int id = 1;
    for (const auto& relationship : relationships) {
        xml.writeEmptyElement(QStringLiteral("Relationship"));
        // A short name gets the common prefix. The core properties' type lies under a different
        // address, so it is passed whole and kept.
        const QString type = relationship.type.startsWith(QStringLiteral("http"))
                                 ? relationship.type
                                 : QString::fromLatin1(kRel) + relationship.type;
        attributes(xml, {{"Id", QStringLiteral("rId%1").arg(id++)}, {"Type", type}, {"Target", relationship.target}});
    }
    xml.writeEndElement();
    return part.finish();
}

// The ids used here follow the order of the presentation's relationships in pptx_deck(): the slide
// master is rId1, the notes master rId2, and four more parts come before the first slide at rId7.
QByteArray presentation_part(int slides) {
    Part part;
    auto& xml = part.xml();
    open_root(xml, "p:presentation");
    xml.writeAttribute(QStringLiteral("saveSubsetFonts"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("p:sldMasterIdLst"));
    xml.writeEmptyElement(QStringLiteral("p:sldMasterId"));
    // Masters and layouts share one range of ids, so this must differ from the layout's 2147483649
    // in slide_master_part().
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("2147483648"));
    xml.writeAttribute(QString::fromLatin1(kNsR), QStringLiteral("id"), QStringLiteral("rId1"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("p:notesMasterIdLst"));
    xml.writeEmptyElement(QStringLiteral("p:notesMasterId"));
    xml.writeAttribute(QString::fromLatin1(kNsR), QStringLiteral("id"), QStringLiteral("rId2"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("p:sldIdLst"));
    for (int i = 0; i < slides; ++i) {
        xml.writeEmptyElement(QStringLiteral("p:sldId"));
        // Slide ids start at 256, the lowest the format allows, and are separate from relationship
        // ids: the third slide has id 258 and rId9. The order of this list is the order of the
        // show.
        xml.writeAttribute(QStringLiteral("id"), QString::number(256 + i));
        xml.writeAttribute(QString::fromLatin1(kNsR), QStringLiteral("id"), QStringLiteral("rId%1").arg(7 + i));
    }
    xml.writeEndElement();
    xml.writeEmptyElement(QStringLiteral("p:sldSz"));
    attributes(xml, {{"cx", number(kSlideWidth)}, {"cy", number(kSlideHeight)}});
    xml.writeEmptyElement(QStringLiteral("p:notesSz"));
    attributes(xml, {{"cx", "6858000"}, {"cy", "9144000"}});
    xml.writeEndElement();
    return part.finish();
}

// Gives every part a type: by its extension, or by an override for its full name, which begins
// with a slash here though the zip entry's name does not. Images rely on the extension alone, so a
// new image format needs a default. An XML part without an override would count as plain
// application/xml.
QByteArray content_types_part(const std::vector<std::pair<QString, QString>>& overrides) {
    Part part;
    auto& xml = part.xml();
    xml.writeStartElement(QStringLiteral("Types"));
    xml.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
    const std::pair<const char*, const char*> defaults[] = {
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"xml", "application/xml"},
        {"png", "image/png"},
        {"jpeg", "image/jpeg"},
    };
    for (const auto& [extension, type] : defaults) {
        xml.writeEmptyElement(QStringLiteral("Default"));
        attributes(xml, {{"Extension", QString::fromLatin1(extension)}, {"ContentType", QString::fromLatin1(type)}});
    }
    for (const auto& [name, type] : overrides) {
        xml.writeEmptyElement(QStringLiteral("Override"));
        attributes(xml, {{"PartName", name}, {"ContentType", type}});
    }
    xml.writeEndElement();
    return part.finish();
}

QByteArray core_properties_part(const std::string& title) {
    Part part;
    auto& xml = part.xml();
    // The prefix is part of the name here and is declared just after, while the start tag is still
    // open. The elements below are named by address instead, and the writer finds the "dc" prefix
    // declared for it.
    xml.writeStartElement(QStringLiteral("cp:coreProperties"));
    xml.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties"),
                       QStringLiteral("cp"));
    xml.writeNamespace(QStringLiteral("http://purl.org/dc/elements/1.1/"), QStringLiteral("dc"));
    xml.writeTextElement(QStringLiteral("http://purl.org/dc/elements/1.1/"), QStringLiteral("title"), xml_text(title));
    xml.writeTextElement(QStringLiteral("http://purl.org/dc/elements/1.1/"), QStringLiteral("creator"),
                         QStringLiteral("Zorblax Me"));
    xml.writeEndElement();
    return part.finish();
}

QString type_of(const char* name) { return QString::fromLatin1(kTypes) + QString::fromLatin1(name); }

// The zip file being built in memory: add() once for each part, then finish() once. Each member
// writes into the one before it, so they must be declared in this order; destruction then runs
// from the zip back to the bytes.
class Package {
public:
    Package() : buffer_(&bytes_), zip_(&buffer_) {
        if (!zip_.open(QuaZip::mdCreate)) throw std::runtime_error("the deck's package could not be started");
    }
    // Writes one entry from start to end; only one can be open in the zip at a time. A short write
    // counts as a failure.
    void add(const QString& name, const QByteArray& data) {
        QuaZipFile file(&zip_);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) || file.write(data) != data.size()) {
            throw std::runtime_error("the deck's part " + name.toStdString() + " could not be written");
        }
        file.close();
        // Closing completes the compressed data, so an error can still turn up after every byte
        // was accepted.
        if (file.getZipError() != 0) throw std::runtime_error("the deck's part " + name.toStdString() + " failed");
    }
    // Closing the zip writes its directory of entries; before that the bytes are not a readable
    // archive.
    std::string finish() {
        zip_.close();
        if (zip_.getZipError() != 0) throw std::runtime_error("the deck's package could not be finished");
        return bytes_.toStdString();
    }

private:
    QByteArray bytes_;
    QBuffer buffer_;
    QuaZip zip_;
};

}  // namespace

// Lays the deck out as a title slide, one slide for each figure, and a credits slide. Three
// figures give five slides: slide1 the title, slide2 to slide4 the figures, slide5 the credits.
// Without figures the title and credits remain.
std::string pptx_deck(const Deck& deck) {
    const int slides = static_cast<int>(deck.figures.size()) + 2;
    // Each XML part added below needs its entry here under the same name. The theme is listed
    // twice because the slide master and the notes master each get a theme part of their own.
    std::vector<std::pair<QString, QString>> overrides = {
        {"/ppt/presentation.xml", type_of("presentationml.presentation.main+xml")},
        {"/ppt/slideMasters/slideMaster1.xml", type_of("presentationml.slideMaster+xml")},
        {"/ppt/slideLayouts/slideLayout1.xml", type_of("presentationml.slideLayout+xml")},
        {"/ppt/notesMasters/notesMaster1.xml", type_of("presentationml.notesMaster+xml")},
        {"/ppt/theme/theme1.xml", type_of("theme+xml")},
        {"/ppt/theme/theme2.xml", type_of("theme+xml")},
        {"/ppt/presProps.xml", type_of("presentationml.presProps+xml")},
        {"/ppt/viewProps.xml", type_of("presentationml.viewProps+xml")},
        {"/ppt/tableStyles.xml", type_of("presentationml.tableStyles+xml")},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"/docProps/app.xml", type_of("extended-properties+xml")},
    };
    for (int i = 1; i <= slides; ++i) {
        overrides.emplace_back(QStringLiteral("/ppt/slides/slide%1.xml").arg(i), type_of("presentationml.slide+xml"));
    }
    // Only figure slides have notes, so their count is two below that of the slides.
    for (int i = 1; i <= static_cast<int>(deck.figures.size()); ++i) {
        overrides.emplace_back(QStringLiteral("/ppt/notesSlides/notesSlide%1.xml").arg(i),
                               type_of("presentationml.notesSlide+xml"));
    }

    Package package;
    package.add(QStringLiteral("[Content_Types].xml"), content_types_part(overrides));
    package.add(QStringLiteral("_rels/.rels"),
                relationships_part({{"officeDocument", "ppt/presentation.xml"},
                                    {"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                     "core-properties",
                                     "docProps/core.xml"},
                                    {"extended-properties", "docProps/app.xml"}}));
    package.add(QStringLiteral("docProps/core.xml"), core_properties_part(deck.title));
    package.add(QStringLiteral("docProps/app.xml"), app_properties_part(slides));

    // The order sets the ids presentation_part() uses. An entry put before the slides moves them
    // off rId7, so the 7 there would have to change too.
    std::vector<Relationship> presentation = {{"slideMaster", "slideMasters/slideMaster1.xml"},
                                              {"notesMaster", "notesMasters/notesMaster1.xml"},
                                              {"theme", "theme/theme1.xml"},
                                              {"presProps", "presProps.xml"},
                                              {"viewProps", "viewProps.xml"},
                                              {"tableStyles", "tableStyles.xml"}};
    for (int i = 1; i <= slides; ++i) presentation.push_back({"slide", QStringLiteral("slides/slide%1.xml").arg(i)});
    package.add(QStringLiteral("ppt/presentation.xml"), presentation_part(slides));
    package.add(QStringLiteral("ppt/_rels/presentation.xml.rels"), relationships_part(presentation));
    package.add(QStringLiteral("ppt/slideMasters/slideMaster1.xml"), slide_master_part());
    package.add(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
                relationships_part({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}}));
    package.add(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), slide_layout_part());
    package.add(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
                relationships_part({{"slideMaster", "../slideMasters/slideMaster1.xml"}}));
    package.add(QStringLiteral("ppt/notesMasters/notesMaster1.xml"), notes_master_part());
    package.add(QStringLiteral("ppt/notesMasters/_rels/notesMaster1.xml.rels"),
                relationships_part({{"theme", "../theme/theme2.xml"}}));
    package.add(QStringLiteral("ppt/theme/theme1.xml"), theme_part());
    package.add(QStringLiteral("ppt/theme/theme2.xml"), theme_part());
    package.add(QStringLiteral("ppt/presProps.xml"), presentation_properties_part());
    package.add(QStringLiteral("ppt/viewProps.xml"), view_properties_part());
    package.add(QStringLiteral("ppt/tableStyles.xml"), table_styles_part());

    // Comes first in every slide's relationships, which leaves rId2 to the image on figure slides.
    const Relationship layout{"slideLayout", "../slideLayouts/slideLayout1.xml"};
    package.add(QStringLiteral("ppt/slides/slide1.xml"), slide_part(text_lines(deck.title), nullptr, {}));
    package.add(QStringLiteral("ppt/slides/_rels/slide1.xml.rels"), relationships_part({layout}));
    for (std::size_t i = 0; i < deck.figures.size(); ++i) {
        const DeckFigure& figure = deck.figures[i];
        // The first figure (i = 0) is on slide2, with notesSlide1 and image1; slide and notes each
        // name the other in their relationships, so both numbers are needed.
        const int slide = static_cast<int>(i) + 2;
        const int notes = static_cast<int>(i) + 1;
        // The extension follows the image's bytes, not its name, and whatever is_png() turns down
        // is stored as jpeg. Both extensions have a default content type.
        const QString media = QStringLiteral("image%1.%2").arg(notes).arg(is_png(figure.image_bytes) ? "png" : "jpeg");
        package.add(QStringLiteral("ppt/media/") + media, QByteArray::fromStdString(figure.image_bytes));
        package.add(QStringLiteral("ppt/slides/slide%1.xml").arg(slide), slide_part(text_lines(figure.title), &figure, {}));
        package.add(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slide),
                    relationships_part({layout,
                                        {"image", QStringLiteral("../media/") + media},
                                        {"notesSlide", QStringLiteral("../notesSlides/notesSlide%1.xml").arg(notes)}}));
        package.add(QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(notes), notes_part(speaker_notes(figure)));
        package.add(QStringLiteral("ppt/notesSlides/_rels/notesSlide%1.xml.rels").arg(notes),
                    relationships_part({{"notesMaster", "../notesMasters/notesMaster1.xml"},
                                        {"slide", QStringLiteral("../slides/slide%1.xml").arg(slide)}}));
    }
    // One line for each credit, in the deck's order. With none, the slide gets a single empty line
    // instead, or slide_part() would set its heading like the title slide's.
    std::vector<std::string> credits;
    for (const DeckCredit& credit : deck.credits) credits.push_back(deck_credit_line(credit));
    package.add(QStringLiteral("ppt/slides/slide%1.xml").arg(slides),
                slide_part({"Credits"}, nullptr, credits.empty() ? std::vector<std::string>{""} : credits));
    package.add(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(slides), relationships_part({layout}));
    return package.finish();
}

}  // namespace zorblax
