/*
 * Supplies the fixed vocabulary as two nested tables written out as literals: style texts under
 * categories, and subdomain names with guidance sentences under groups. Each table comes from its
 * own file-local function, and the one public entry point joins both into a single value, which
 * the flattening methods of the same type can then turn into plain lists. No file is read and no
 * state is kept between calls, so the content is identical every time. An entry's position in a
 * flattened list follows from its place here, so inserting or moving one shifts those after it,
 * while appending at the very end leaves earlier positions alone.
 */
#include "catalogue/catalogue.h"

// The built-in vocabulary. Every text here reaches the user or Gemini word for word,
// and the order of both tables is the order of the trees and of the random picks.

namespace zorblax {
namespace {

// Each outer entry fills a StyleCategory in member order: the heading first, then its texts.
// Flattening drops the headings, so a style must make sense without its category. The six
// categories hold 5, 5, 8, 3, 3 and 3 texts, 27 in all; the first cartoon style therefore lands at
// index 10 and the last marketing style at 26. Keep the comma after each text: C++ joins adjacent
// literals, so losing one would merge two styles into one string and still compile. Several texts
// contain commas themselves, so a comma-joined list of them could not be split back into styles.
std::vector<StyleCategory> builtin_styles() {
    return {
        {"Traditional Art Styles",
         {
             "watercolour painting style with delicate washes, soft brushstrokes, and organic blending",
             "vintage children's book illustration style with hand-drawn textures, muted colours, and whimsical charm",
             "stained glass mosaic style with bold black outlines and luminous colour fragments",
             "ancient cave painting style with earthy pigments, rough textures, and primitive symbols",
             "embroidery thread art style with stitched textures, layered threads, and fabric backdrops",
         }},
        {"Digital & Modern Aesthetics",
         {
             "realistic photography style with lifelike lighting, depth of field, and sharp detail",
             "digital art with glowing neon accents, gradients, and futuristic highlights",
             "glitch art digital style with fragmented visuals, pixel distortion, and neon noise",
             "isometric diorama style with miniature 3D perspectives, cutaway environments, and geometric precision",
             "surreal dreamscape style with distorted proportions, floating objects, and ethereal lighting",
         }},
        {"Cartoon & Playful Styles",
         {
             "vibrant cartoon animation style with exaggerated expressions, bold lines, and dynamic colours",
             "stickmen cartoon style with simple line-drawn figures, exaggerated expressions, and minimal backgrounds",
             "pixel art retro gaming style with low-resolution blocks, limited palettes, and nostalgic charm",
             "clay animation (claymation) style with sculpted textures, handcrafted imperfections, and stop-motion feel",
             "origami paper art style with folded edges, creased textures, and layered construction",
             "slapstick cartoon style with exaggerated physical comedy, dynamic action poses, and humorous mishaps",
             "chibi anime style with oversized heads, tiny bodies, and expressive cute features",
             "paper cutout collage style with layered textures, bold shapes, and playful handcrafted look",
         }},
        {"Technical & Conceptual Styles",
         {
             "blueprint schematic style with precise lines, grid layouts, and technical annotations",
             "chalkboard sketch style with rough white chalk lines on a dark matte background",
             "steampunk illustration style with gears, brass textures, and Victorian ornamentation",
         }},
        {"Logo Design Styles",
         {
             "minimalist geometric logo style with clean lines, balanced negative space, and symbolic simplicity",
             "vintage badge emblem style with ornate borders, classic typography, and heritage craftsmanship details",
             "fluid organic logo style with flowing shapes, gradient blends, and natural movement patterns",
         }},
        {"Marketing & Commercial Styles",
         {
             "lifestyle marketing photography style with authentic moments, natural lighting, and relatable human connections",
             "bold graphic marketing style with vibrant color blocks, dynamic typography, and eye-catching visual hierarchy",
             "conceptual infographic style with data visualization, iconography, and clear information architecture",
         }},
    };
}
// Each inner pair is a Subdomain in member order, name then guidance. Both are strings, so
// swapping them would compile and put the sentence into the flattened label; losing the comma
// between them would join both into the name and leave the guidance empty. The seven groups hold
// 2, 6, 9, 9, 6, 5 and 11 subdomains, 48 in all, so "Sciences - Climate Science" lands at index
// 15: eight entries come before its group and seven before it inside. No group or subdomain name
// contains " - ", which keeps the boundary between the two halves of a label unambiguous; new
// names should keep to that.
std::vector<DomainGroup> builtin_domain_guidance() {
    return {
        {"General",
         {
             {"Inspiration", "Create a visually stunning and inspiring image"},
             {"Wellbeing", "Focus on uplifting, positive, and mood-enhancing themes"},
         }},
        {"Arts & Humanities",
         {
             {"Arts", "Focus on cultural, historical, or philosophical themes with artistic expression"},
             {"Literature & Creative Writing", "Evoke narrative, poetic imagery, or literary themes"},
             {"Music & Performing Arts", "Capture rhythm, performance, or auditory experiences visually"},
             {"History & Archaeology", "Recreate historical events, artifacts, or ancient civilizations"},
             {"Philosophy & Ethics", "Illustrate abstract concepts, moral dilemmas, or thought experiments"},
             {"Linguistics & Languages", "Visualise communication, language structures, or translation"},
         }},
        {"Sciences",
         {
             {"Physics & Astronomy", "Depict cosmic phenomena, physical laws, or quantum concepts"},
             {"Chemistry & Biochemistry", "Illustrate molecular structures, reactions, or chemical processes"},
             {"Biology & Genetics", "Show biological systems, DNA, evolution, or living organisms"},
             {"Mathematics & Statistics", "Visualise mathematical concepts, patterns, or data relationships"},
             {"Environmental Studies", "Focus on ecology, sustainability, or natural systems"},
             {"Geography & Geosciences", "Depict landscapes, geological formations, or spatial relationships"},
             {"Marine Sciences & Oceanography", "Illustrate marine life, ocean ecosystems, or underwater exploration"},
             {"Climate Science", "Represent global climate patterns, change, and environmental impact"},
             {"Artificial Life & Complexity Science", "Visualise emergent systems, simulations, and self-organisation"},
         }},
        {"Engineering & Technology",
         {
             {"Engineering", "Highlight innovation, technology, infrastructure, or mechanical systems"},
             {"Computer Science & IT", "Feature technology, coding, networks, or digital innovation"},
             {"Robotics & Automation", "Illustrate intelligent machines, automation, or future technology"},
             {"Nanotechnology & Materials Science", "Visualise microscopic structures, advanced materials, or tiny tech"},
             {"Cybersecurity & Information Assurance", "Represent digital protection, data security, or cyber threats"},
             {"Renewable Energy & Sustainability", "Depict clean energy, environmental solutions, or green technology"},
             {"Aviation & Aerospace", "Feature flight, spacecraft, or aerial perspectives"},
             {"Transportation & Automotive", "Depict vehicles, mobility systems, and futuristic travel concepts"},
             {"Telecommunications", "Visualise global connectivity, data transfer, and networked communication"},
         }},
        {"Medicine & Health",
         {
             {"General Medicine", "Focus on healthcare, anatomy, wellness, or medical technology"},
             {"Public Health & Epidemiology", "Show disease prevention, health systems, or community wellness"},
             {"Pharmacy & Pharmacology", "Depict medicinal compounds, drug interactions, or healthcare solutions"},
             {"Veterinary Medicine", "Show animal health, veterinary care, or zoonotic relationships"},
             {"Neuroscience", "Represent brain functions, cognition, and human perception"},
             {"Sports Science & Kinesiology", "Depict athletic movement, human performance, or sports dynamics"},
         }},
        {"Social Sciences",
         {
             {"Psychology & Behavioural Sciences", "Represent mental processes, brain functions, or human cognition"},
             {"Political Science & International Relations", "Depict governance, diplomacy, or political systems"},
             {"Anthropology & Cultural Studies", "Illustrate human cultures, traditions, or social practices"},
             {"Sociology", "Depict social systems, communities, and collective behaviour"},
             {"Economics", "Illustrate commerce, markets, and economic interactions"},
         }},
        {"Applied Fields",
         {
             {"Business & Management", "Illustrate commerce, finance, markets, or organisational concepts"},
             {"Education", "Show learning environments, knowledge acquisition, or academic growth"},
             {"Journalism & Media Studies", "Represent information dissemination, news, or media influence"},
             {"Law & Governance", "Represent justice, legal systems, or ethical dilemmas"},
             {"Urban Planning & Development", "Show cityscapes, infrastructure, or community design"},
             {"Hospitality & Tourism", "Represent travel, leisure, or service industry concepts"},
             {"Architecture & Design", "Highlight structural design, spatial concepts, or aesthetic forms"},
             {"Fashion & Textile Design", "Feature clothing design, textile patterns, or fashion innovation"},
             {"Agriculture & Food Sciences", "Show cultivation, food systems, or sustainable farming"},
             {"Military & Defence Studies", "Depict strategy, security, or advanced defence technologies"},
             {"Disaster Management & Resilience", "Illustrate responses to natural disasters, crises, and recovery systems"},
         }},
    };
}

}  // namespace

// The braces fill the members in the order the struct declares them, styles and then domain
// guidance; the two vectors have different types, so a swapped order would not compile. Each call
// builds both tables afresh, allocating their strings again, and the caller owns the result:
// changing one catalogue leaves another untouched. It is therefore better to build one and share
// it by reference than to call this in a loop. The members are public, so reading a shared
// catalogue from several threads without a lock depends on its holders leaving it unchanged once
// it has been handed out.
Catalogue Catalogue::builtin() { return Catalogue{builtin_styles(), builtin_domain_guidance()}; }

}  // namespace zorblax
