/*
 * Checks that ImageGenerator resolves domain and style picks through its own catalogue and random
 * source, and that it logs the picks and the resolved result.
 */
#include "services/image_generator.h"

#include "support/core/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zorblax;

// The engine resolves with its own catalogue and its injected random source.
TEST(ImageGeneratorSelection, ResolvesWithTheEnginesCatalogueAndRandomSource) {
    EngineOptions options;
    options.random = std::make_shared<RandomSource>(7);
    ImageGenerator engine(options);
    // A twin of the engine's source. The results match only if both sources make the same draws in
    // the same order, so an extra draw inside the engine would break the comparison.
    RandomSource same_seed(7);
    test::LogCapture log;

    const auto r = engine.process_domain_and_style(Pick::random(), "Any Style (Random)");
    const auto expected = resolve_selection(Catalogue::builtin(), same_seed, Pick::random(), "Any Style (Random)");

    EXPECT_EQ(engine.catalogue().flattened_domains().size(), 48u);
    EXPECT_EQ(r.domain_name, expected.domain_name);
    EXPECT_EQ(r.selected_style, expected.selected_style);
    EXPECT_EQ(r.random_style_name, r.selected_style);
}

TEST(ImageGeneratorSelection, DefaultsAndParameterLog) {
    ImageGenerator engine;
    test::LogCapture log;
    const auto r = engine.process_domain_and_style();
    EXPECT_EQ(log.lines().front(), "PROCESSING - Domain: 'None', Style: 'any'");
    EXPECT_TRUE(r.has_style);

    // Drops the PROCESSING line so that the next check can demand exactly one record, with its
    // embedded line breaks intact.
    log.clear();
    engine.log_generation_params(r, "ENHANCING PROMPT: x...\n");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ENHANCING PROMPT: x...\nDOMAIN: None (no domain context).\n"
                                                    "SELECTED STYLE: " + *r.selected_style + "."});
}
