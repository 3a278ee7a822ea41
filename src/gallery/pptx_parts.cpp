// The parts every deck shares: a plain theme (white background, dark text, Office's
// default fonts), one slide master with one blank layout, and the presentation's
// properties. They hold no text of the user's, so they are written as they stand.
#include "gallery/deck_text.h"

#include <QXmlStreamWriter>

namespace zorblax {
namespace {

// Builds the XML of the deck parts that do not depend on its figures or texts, each as a complete
// document in a byte array; only the slide count varies. part() puts the XML declaration in front
// of literal pieces, and the builders splice the shared fragments below into them. Nothing is
// escaped on the way, so only fixed markup and numbers may go in. write_colour_map() instead
// replays the slide master's colour map into a stream writer, so that a part written that way gets
// the same mapping.
constexpr char kHeader[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                           "\n";
// Starts with a space so that it can follow an element's name directly, as in "<p:sldMaster" and
// then this.
constexpr char kNamespaces[] = R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                               R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                               R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

constexpr char kEmptyTree[] =
    R"(<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
    R"(<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>)"
    R"(<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr></p:spTree>)";

// Besides being pasted into the master, this is taken apart by write_colour_map(): keep it as
// name="value" pairs parted by spaces, with no space inside a pair.
constexpr char kColourMap[] =
    R"(bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" )"
    R"(accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink")";

// Takes C strings only, so text made at run time (the accents, the slide count) is appended by the
// caller afterwards.
QByteArray part(std::initializer_list<const char*> pieces) {
    QByteArray bytes(kHeader);
    for (const char* piece : pieces) bytes += piece;
    return bytes;
}

// The format asks for at least three entries in each of a theme's style lists; the same plain one
// is repeated to fill them.
QByteArray three(const char* element) {
    QByteArray bytes;
    for (int i = 0; i < 3; ++i) bytes += element;
    return bytes;
}

}  // namespace

// The background is the first background fill of the theme: a solid fill in the colour passed to
// it, here bg1, which the colour map turns into lt1, the theme's white. "rId1" has to stay the
// layout's place in the master's relationships, and the layout's id must differ from the master's
// own id in the presentation part.
QByteArray slide_master_part() {
    return part({"<p:sldMaster", kNamespaces, ">",
                 R"(<p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>)", kEmptyTree,
                 "</p:cSld><p:clrMap ", kColourMap, "/>",
                 R"(<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>)",
                 R"(<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="3200"/></a:lvl1pPr></p:titleStyle>)"
                 R"(<p:bodyStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:bodyStyle>)"
                 R"(<p:otherStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:otherStyle></p:txStyles>)",
                 "</p:sldMaster>"});
}

QByteArray slide_layout_part() {
    return part({"<p:sldLayout", kNamespaces, R"( type="blank" preserve="1">)", R"(<p:cSld name="Blank">)",
                 kEmptyTree, "</p:cSld>", "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>"});
}

QByteArray theme_part() {
    QByteArray accents;
    const char* colours[] = {"2563EB", "DC2626", "16A34A", "D97706", "7C3AED", "0891B2"};
    // A colour scheme has a fixed order, so accent1 to accent6 are appended after lt2 and before
    // the link colours.
    for (int i = 0; i < 6; ++i) {
        accents += QByteArray("<a:accent") + QByteArray::number(i + 1) + "><a:srgbClr val=\"" + colours[i] +
                   "\"/></a:accent" + QByteArray::number(i + 1) + ">";
    }
    const QByteArray fonts = R"(<a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/>)";
    // phClr stands for the colour given by whatever uses the style.
    const QByteArray solid = R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)";
    QByteArray bytes = part({R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Zorblax">)",
                             R"(<a:themeElements><a:clrScheme name="Zorblax">)",
                             R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)",
                             R"(<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)",
                             R"(<a:dk2><a:srgbClr val="1F2937"/></a:dk2><a:lt2><a:srgbClr val="F3F4F6"/></a:lt2>)"});
    bytes += accents;
    bytes += R"(<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink>)";
    bytes += R"(</a:clrScheme><a:fontScheme name="Zorblax"><a:majorFont>)" + fonts + "</a:majorFont><a:minorFont>" +
             fonts + "</a:minorFont></a:fontScheme>";
    bytes += R"(<a:fmtScheme name="Zorblax"><a:fillStyleLst>)" + three(solid.constData()) + "</a:fillStyleLst>";
    // The temporary behind constData() lives until the end of this statement, and three() has
    // copied it by then.
    bytes += "<a:lnStyleLst>" + three((R"(<a:ln w="6350">)" + solid + "</a:ln>").constData()) + "</a:lnStyleLst>";
    bytes += "<a:effectStyleLst>" + three("<a:effectStyle><a:effectLst/></a:effectStyle>") + "</a:effectStyleLst>";
    bytes += "<a:bgFillStyleLst>" + three(solid.constData()) + "</a:bgFillStyleLst></a:fmtScheme>";
    bytes += "</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
    return bytes;
}

QByteArray presentation_properties_part() { return part({"<p:presentationPr", kNamespaces, "/>"}); }

// 76200 EMU is a twelfth of an inch.
QByteArray view_properties_part() {
    return part({"<p:viewPr", kNamespaces, R"(><p:gridSpacing cx="76200" cy="76200"/></p:viewPr>)"});
}

QByteArray table_styles_part() {
    return part({R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                 R"( def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>)"});
}

// The count has to be the number of slide parts in the package, title and credits slides included.
QByteArray app_properties_part(int slides) {
    QByteArray bytes = part({R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")"
                             R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
                             "<Application>Zorblax Me</Application><Slides>"});
    bytes += QByteArray::number(slides) + "</Slides></Properties>";
    return bytes;
}

// Call it right after the element is started, while attributes can still be added. For bg1="lt1"
// the equals sign is at 3: left(3) gives bg1, mid(5) gives lt1 with its closing quote, and
// chopped(1) drops the quote.
void write_colour_map(QXmlStreamWriter& xml) {
    const QString map = QString::fromLatin1(kColourMap);
    for (const QString& pair : map.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto equals = pair.indexOf(QLatin1Char('='));
        xml.writeAttribute(pair.left(equals), pair.mid(equals + 2).chopped(1));
    }
}

}  // namespace zorblax
