/*
 * Builds one sample deck of five figures and checks what the PowerPoint, Markdown and Beamer
 * writers make of it. The PowerPoint package is unzipped in memory into a map from part name to
 * bytes, and small XML helpers read attributes and text from those parts. One test goes further
 * and has LibreOffice convert the file to PDF to count its pages. The text formats are checked by
 * searching the output for exact strings and comparing their positions.
 */
#include "gallery/deck_writer.h"

#include <gtest/gtest.h>
#include <quazip.h>
#include <quazipfile.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <map>
#include <set>

namespace zorblax {
namespace {

std::string png_of(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it has to be filled before saving.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The figures differ on purpose-relevant points: the third is upright, the last has no caption,
// and each alt text holds characters that XML or LaTeX treat specially. Three come from one model
// and two from another.
Deck five_figures() {
    Deck deck;
    deck.title = "Mitosis & the cell cycle";
    const char* stages[] = {"Prophase", "Prometaphase", "Metaphase", "Anaphase", "Telophase"};
    for (int i = 0; i < 5; ++i) {
        DeckFigure figure;
        figure.title = stages[i];
        // Gives names such as "01-prophase.png"; the text tests look for these paths in this
        // order.
        figure.image_name = "0" + std::to_string(i + 1) + "-" + QString::fromLatin1(stages[i]).toLower().toStdString() + ".png";
        figure.image_bytes = png_of(i == 2 ? QSize(90, 160) : QSize(160, 90), QColor::fromHsv(i * 60, 200, 200));
        figure.pixels = i == 2 ? QSize(90, 160) : QSize(160, 90);
        figure.alt_text = "A cell in " + std::string(stages[i]) + " <with> \"chromosomes\" & spindle";
        figure.caption = i == 4 ? "" : "Stage " + std::to_string(i + 1) + " of mitosis.";
        figure.prompt = "a cell in " + std::string(stages[i]);
        figure.model = i < 3 ? "gpt-image-2" : "flux";
        figure.service = i < 3 ? "OpenAI" : "Pollinations";
        deck.figures.push_back(figure);
    }
    // Written by hand, so the counts 3 and 2 must be kept in step with the i < 3 split above. The
    // second entry has no terms link, which covers the credit line that ends after the date.
    deck.credits = {{"OpenAI", "gpt-image-2", 3, "2027-01-05", "https://openai.com/policies/terms-of-use"},
                    {"Pollinations", "flux", 2, "2027-01-04", ""}};
    return deck;
}

/** Every part of a zip package, by name. */
std::map<QString, QByteArray> parts_of(const std::string& package) {
    QByteArray bytes = QByteArray::fromStdString(package);
    // The buffer works on bytes and the zip reads through the buffer, so both must outlive it.
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip));
    std::map<QString, QByteArray> parts;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // Opens whichever entry the zip currently stands on. It lives for one turn of the loop, so
        // it is closed before the zip moves on.
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        parts[zip.getCurrentFileName()] = file.readAll();
    }
    return parts;
}

/** The values of an attribute on every element of that name that has it. */
std::vector<QString> attribute_values(const QByteArray& xml, const QString& element, const QString& attribute) {
    QXmlStreamReader reader(xml);
    std::vector<QString> values;
    while (!reader.atEnd()) {
        // The qualified name includes the prefix, so callers must write "p:sldId" and not "sldId".
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.qualifiedName() == element &&
            reader.attributes().hasAttribute(attribute)) {
            values.push_back(reader.attributes().value(attribute).toString());
        }
    }
    // The loop also ends at a syntax error, so only this test tells a finished document from a
    // broken one. It makes each call a check that the XML is well-formed.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return values;
}

QString all_text(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    QString text;
    while (!reader.atEnd()) {
        // The line break keeps neighbouring pieces of text apart, so a search can't match across
        // two of them by accident.
        if (reader.readNext() == QXmlStreamReader::Characters) text += reader.text().toString() + QLatin1Char('\n');
    }
    return text;
}

QString resolve(const QString& rels_name, const QString& target) {
    // "ppt/slides/_rels/slide2.xml.rels" holds targets relative to "ppt/slides/".
    QString folder = rels_name.section(QStringLiteral("_rels/"), 0, 0);
    // For that part, a target "../media/image1.png" becomes "ppt/slides/../media/image1.png" and
    // then "ppt/media/image1.png", the form used as a key in the map. For "_rels/.rels" the folder
    // is empty and the target stays as it is.
    return QDir::cleanPath(folder + target);
}

TEST(PowerPointDeck, EveryPartRelationshipAndContentTypeIsPresent) {
    const auto parts = parts_of(pptx_deck(five_figures()));
    ASSERT_TRUE(parts.count(QStringLiteral("[Content_Types].xml")));
    std::set<QString> overrides;
    for (const QString& name : attribute_values(parts.at("[Content_Types].xml"), "Override", "PartName")) {
        // Part names in the content types start with a slash, while names in the zip don't.
        overrides.insert(name.mid(1));
    }
    std::set<QString> defaults;
    for (const QString& extension : attribute_values(parts.at("[Content_Types].xml"), "Default", "Extension")) {
        defaults.insert(extension);
    }
    for (const auto& [name, bytes] : parts) {
        if (name == QStringLiteral("[Content_Types].xml")) continue;
        // A part may get its type by its full name or by its extension, the text after the last
        // dot.
        EXPECT_TRUE(overrides.count(name) || defaults.count(name.section('.', -1))) << "no content type: " << name.toStdString();
        if (name.endsWith(QStringLiteral(".rels"))) {
            for (const QString& target : attribute_values(bytes, "Relationship", "Target")) {
                EXPECT_TRUE(parts.count(resolve(name, target))) << name.toStdString() << " -> " << target.toStdString();
            }
        }
        // No element is called "none", so the result is empty; the call is made for the error test
        // inside the helper.
        if (name.endsWith(QStringLiteral(".xml"))) attribute_values(bytes, "none", "none");  // well-formed
    }
    // The opposite direction of the loop above: each declared part must really be in the package.
    for (const QString& name : overrides) EXPECT_TRUE(parts.count(name)) << "declared but missing: " << name.toStdString();
    // A title slide, five figures, the credits.
    EXPECT_EQ(attribute_values(parts.at("ppt/presentation.xml"), "p:sldId", "id").size(), 7u);
    EXPECT_EQ(attribute_values(parts.at("ppt/presentation.xml"), "p:sldSz", "cx").front(), "12192000");
}

TEST(PowerPointDeck, PicturesCarryTheirAltTextAndTheLastSlideTheCredits) {
    const Deck deck = five_figures();
    const auto parts = parts_of(pptx_deck(deck));
    for (int i = 0; i < 5; ++i) {
        // The title is slide 1, so figure i is on slide i + 2, while its notes are numbered from 1
        // and sit at i + 1. The third figure (i = 2) has slide4.xml and notesSlide3.xml.
        const QByteArray& slide = parts.at(QStringLiteral("ppt/slides/slide%1.xml").arg(i + 2));
        const auto descriptions = attribute_values(slide, "p:cNvPr", "descr");
        // Must stop the test on failure, since the next line reads the first entry. A second
        // description would mean that another shape carries one too.
        ASSERT_EQ(descriptions.size(), 1u);  // the picture's
        EXPECT_EQ(descriptions[0].toStdString(), deck.figures[i].alt_text);
        EXPECT_TRUE(all_text(slide).contains(QString::fromStdString(deck.figures[i].title)));
        const QString notes = all_text(parts.at(QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(i + 1)));
        EXPECT_TRUE(notes.contains(QString::fromStdString("Prompt: " + deck.figures[i].prompt)));
        EXPECT_TRUE(notes.contains(QString::fromStdString(deck.figures[i].model)));
    }
    const QString credits = all_text(parts.at("ppt/slides/slide7.xml"));
    EXPECT_TRUE(credits.contains("gpt-image-2 via OpenAI: 3 figures, 2027-01-05. Terms: https://openai.com/policies/terms-of-use"));
    EXPECT_TRUE(credits.contains("flux via Pollinations: 2 figures, 2027-01-04."));
    EXPECT_FALSE(credits.contains("a cell in")) << "credits never repeat the prompts";
}

TEST(PowerPointDeck, TextThatXmlCannotCarryIsLeftOut) {
    Deck deck = five_figures();
    deck.figures.resize(1);
    // The nul is added as a single char, because a string literal would be cut off there. Both
    // control characters must vanish without leaving a gap or cutting the text short.
    deck.figures[0].alt_text = std::string("bell\x07 and nul") + '\0' + " end";
    const auto parts = parts_of(pptx_deck(deck));
    EXPECT_EQ(attribute_values(parts.at("ppt/slides/slide2.xml"), "p:cNvPr", "descr").at(0), "bell and nul end");
}

TEST(PowerPointDeck, OpensInImpress) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(office.isEmpty()) << "scripts/setup installs libreoffice-impress";
    QTemporaryDir dir;
    QFile file(dir.filePath("deck.pptx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(pptx_deck(five_figures())));
    // Closing writes out what is still buffered before the other program opens the file.
    file.close();
    QProcess impress;
    impress.setWorkingDirectory(dir.path());
    // The profile lies in the temporary folder, so the run neither uses nor changes the user's own
    // LibreOffice profile.
    impress.start(office, {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless", "--norestore",
                           "--convert-to", "pdf", "--outdir", dir.path(), file.fileName()});
    // Waits up to three minutes, given in milliseconds.
    ASSERT_TRUE(impress.waitForFinished(180000));
    QFile pdf(dir.filePath("deck.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << impress.readAllStandardError().toStdString();
    const QByteArray bytes = pdf.readAll();
    // Latin-1 turns every byte into one character, so binary data can be searched. The [^s] leaves
    // out the "/Pages" nodes of the page tree, and one page per slide gives 7.
    EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 7);
}

TEST(TextDecks, MarkdownAndBeamerListTheFiguresInOrderWithTheirAltTexts) {
    const Deck deck = five_figures();
    const std::string markdown = markdown_deck(deck);
    const std::string beamer = beamer_deck(deck);
    std::size_t markdown_at = 0;
    std::size_t beamer_at = 0;
    for (const DeckFigure& figure : deck.figures) {
        const auto image = markdown.find("](images/" + figure.image_name + ")");
        // Stops the test when nothing is found, so that npos never becomes the bound for the next
        // figure.
        ASSERT_NE(image, std::string::npos) << figure.image_name;
        // Each position must lie beyond the previous one, which proves the order of the figures.
        EXPECT_GT(image, markdown_at);
        markdown_at = image;
        const auto graphic = beamer.find("]{images/" + figure.image_name + "}");
        ASSERT_NE(graphic, std::string::npos);
        EXPECT_GT(graphic, beamer_at);
        beamer_at = graphic;
    }
    // The two formats escape different characters: Markdown guards the angle brackets and leaves
    // the ampersand, while Beamer does the reverse.
    EXPECT_NE(markdown.find("![A cell in Prophase \\<with\\> \"chromosomes\" & spindle](images/01-prophase.png)"),
              std::string::npos);
    EXPECT_NE(beamer.find("alt={A cell in Prophase <with> \"chromosomes\" \\& spindle}"), std::string::npos);
    EXPECT_NE(beamer.find("\\title{Mitosis \\& the cell cycle}"), std::string::npos);
    // After the loop these positions belong to the last figure, so the credits must follow all
    // five.
    EXPECT_GT(markdown.find("## Credits"), markdown_at);
    EXPECT_GT(beamer.find("\\begin{frame}{Credits}"), beamer_at);
    EXPECT_NE(markdown.find("- flux via Pollinations: 2 figures, 2027-01-04."), std::string::npos);
}

// The input holds a brace pair and a backslash together. The braces in "\textbackslash{}" must
// stay unescaped while those around "cells" gain a backslash, so the output of one replacement
// must not be escaped again by another.
TEST(TextDecks, LatexSpecialCharactersAreEscaped) {
    Deck deck;
    deck.title = R"(50% of {cells} #1 _x_ ~a^b \end)";
    EXPECT_NE(beamer_deck(deck).find(
                  R"(\title{50\% of \{cells\} \#1 \_x\_ \textasciitilde{}a\textasciicircum{}b \textbackslash{}end})"),
              std::string::npos);
}

}  // namespace
}  // namespace zorblax
