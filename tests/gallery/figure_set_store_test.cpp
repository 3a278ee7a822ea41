/*
 * Checks that sets of figures are kept in the gallery database and come back unchanged. Each test
 * builds a FigureSet in memory, hands it to the store, and compares what a fresh load returns,
 * since the copy in memory does not follow later changes in the database. create() fills in the
 * ids and the uid, so it has to come before load, move, save or remove. Images belong to the
 * gallery database and figures refer to them by id, which is why removing an image there changes
 * the sets too.
 */
#include "gallery/figure_set_store.h"

#include "gallery/gallery_fixture.h"

#include <gtest/gtest.h>

namespace zorblax {
namespace {

using test::GalleryTestBase;

// Opens one database per test and shares it between the gallery calls and the store, so that both
// see the same rows.
class FigureSetStoreTest : public GalleryTestBase {
protected:
    // A fatal failure here keeps the test body from running on a database that did not open.
    void SetUp() override { ASSERT_TRUE(db_.open(gallery_database_path()).usable()); }
    // Adds a record only and writes no picture; the number keeps the paths apart.
    std::int64_t add_image(int n) {
        return db_.add(test::sample_record((root() / ("image-" + std::to_string(n) + ".png")).string()));
    }
    // Returns a new set by value, without ids or uid, so two calls give two independent sets with
    // equal texts.
    static FigureSet mitosis() {
        FigureSet set;
        set.title = "Mitosis";
        set.domain = "biology";
        set.style = "flat vector";
        set.service = "dalle";
        set.model = "gpt-image-2";
        set.options = R"({"shape":"widescreen"})";
        set.style_text = "Flat pastel palette, 2 px outlines, one recurring cell with a face.";
        for (const char* title : {"Prophase", "Metaphase", "Anaphase", "Telophase"}) {
            SetFigure figure;
            figure.title = title;
            figure.prompt = std::string("a cell in ") + title;
            figure.alt_text = std::string("A cell in ") + title + ".";
            set.figures.push_back(figure);
        }
        return set;
    }
    std::vector<std::string> titles(std::int64_t id) {
        std::vector<std::string> out;
        // Copied into a local first: looping straight over the figures of the temporary that
        // load() returns could leave the loop with a destroyed object. The id must exist, as the
        // result is dereferenced unchecked.
        const FigureSet set = *store_.load(id);
        for (const SetFigure& figure : set.figures) out.push_back(figure.title);
        return out;
    }

    // Declared before the store, which is built from it, so it is constructed first and destroyed
    // last.
    GalleryDatabase db_;
    FigureSetStore store_{db_};
};

// Everything of a set comes back as it was kept, the uid made once.
TEST_F(FigureSetStoreTest, KeepsEverything) {
    FigureSet set = mitosis();
    // Figures refer to images by id, so the images are added to the gallery before the set is
    // created.
    set.anchor_image = add_image(1);
    set.figures[1].image_id = add_image(2);
    set.figures[1].state = SetFigureState::Made;
    set.figures[2].locked = true;
    set.figures[3].state = SetFigureState::Failed;
    set.figures[3].reason = "The service refused the prompt.";
    store_.create(set);
    ASSERT_GT(set.id, 0);
    EXPECT_EQ(set.uid.size(), 36u);
    for (const SetFigure& figure : set.figures) EXPECT_GT(figure.id, 0);
    // Compares whole sets, ids and uid included. This works because create() wrote those values
    // back into the caller's set.
    EXPECT_EQ(store_.load(set.id), set);
}

// A reorder and an edit survive closing and opening the gallery again (a restart).
TEST_F(FigureSetStoreTest, ReorderSurvivesARestart) {
    FigureSet set = mitosis();
    store_.create(set);
    // From Prophase, Metaphase, Anaphase, Telophase, moving 3 to 0 puts Telophase first. Moving 1
    // to 2 then swaps Prophase and Metaphase, which gives Telophase, Metaphase, Prophase,
    // Anaphase.
    store_.move_figure(set.id, 3, 0);
    store_.move_figure(set.id, 1, 2);
    // Loaded again because the set in memory still has the old order, and saving that one would
    // undo the moves.
    FigureSet loaded = *store_.load(set.id);
    loaded.figures[0].alt_text = "Written by hand.";
    store_.save(loaded);

    GalleryDatabase reopened;
    ASSERT_TRUE(reopened.open(gallery_database_path()).usable());
    FigureSetStore again(reopened);
    const FigureSet after = *again.load(set.id);
    std::vector<std::string> order;
    for (const SetFigure& figure : after.figures) order.push_back(figure.title);
    EXPECT_EQ(order, (std::vector<std::string>{"Telophase", "Metaphase", "Prophase", "Anaphase"}));
    EXPECT_EQ(after.figures[0].alt_text, "Written by hand.");
    EXPECT_EQ(after.uid, set.uid);
}

// Saving drops the figures taken out of the set and adds the new ones where they stand.
TEST_F(FigureSetStoreTest, SaveAddsAndDropsFigures) {
    FigureSet set = mitosis();
    store_.create(set);
    set.figures.erase(set.figures.begin() + 1);
    SetFigure cytokinesis;
    cytokinesis.title = "Cytokinesis";
    // The new figure has no id yet, while the three that stay keep theirs. Order in the vector is
    // the order that is stored.
    set.figures.insert(set.figures.begin(), cytokinesis);
    store_.save(set);
    EXPECT_EQ(titles(set.id), (std::vector<std::string>{"Cytokinesis", "Prophase", "Anaphase", "Telophase"}));
}

// One image can be a figure of two sets; when the gallery forgets it, both figures lose it.
TEST_F(FigureSetStoreTest, AnImageInSeveralSetsAndForgotten) {
    const std::int64_t image = add_image(1);
    FigureSet first = mitosis();
    FigureSet second = mitosis();
    first.figures[0].image_id = second.figures[2].image_id = image;
    first.figures[0].state = second.figures[2].state = SetFigureState::Made;
    store_.create(first);
    store_.create(second);
    EXPECT_NE(first.uid, second.uid);
    EXPECT_EQ(store_.load(second.id)->figures[2].image_id, image);
    db_.remove(image);
    // Loaded anew from each set. The figure itself stays with its texts; it loses the image and
    // falls back from Made to Draft.
    EXPECT_EQ(store_.load(first.id)->figures[0].image_id, std::nullopt);
    EXPECT_EQ(store_.load(second.id)->figures[2].state, SetFigureState::Draft);
}

// The search finds sets by their title, style text and figures' texts, every word, literally.
TEST_F(FigureSetStoreTest, SearchFindsSetsByTheirTexts) {
    FigureSet mitosis_set = mitosis();
    store_.create(mitosis_set);
    FigureSet ledger;
    ledger.title = "Ledger 100% basics";
    ledger.figures.push_back({});
    ledger.figures[0].caption = "Double-entry bookkeeping";
    store_.create(ledger);
    const auto ids = [&](const std::string& search) {
        std::vector<std::int64_t> out;
        for (const auto& summary : store_.list(search)) out.push_back(summary.id);
        return out;
    };
    // An empty search lists every set, the one created last first.
    EXPECT_EQ(ids(""), (std::vector<std::int64_t>{ledger.id, mitosis_set.id}));
    // Case does not matter, and both words have to occur, though not side by side.
    EXPECT_EQ(ids("PASTEL cell"), std::vector<std::int64_t>{mitosis_set.id});
    EXPECT_EQ(ids("anaphase"), std::vector<std::int64_t>{mitosis_set.id});
    EXPECT_EQ(ids("bookkeeping"), std::vector<std::int64_t>{ledger.id});
    EXPECT_EQ(ids("100%"), std::vector<std::int64_t>{ledger.id});
    EXPECT_EQ(ids("0%"), std::vector<std::int64_t>{ledger.id});
    // In an SQL LIKE pattern the underscore stands for any character, so an unescaped "1_0" would
    // find "100%". The percent searches above would match either way; this one tells the
    // difference.
    EXPECT_TRUE(ids("1_0").empty());
    EXPECT_EQ(store_.list("").back().figures, 4);
}

TEST_F(FigureSetStoreTest, RemoveForgetsTheSetAndItsFigures) {
    FigureSet set = mitosis();
    store_.create(set);
    store_.remove(set.id);
    EXPECT_EQ(store_.load(set.id), std::nullopt);
    EXPECT_TRUE(store_.list().empty());
    // The copy in memory still carries its old id. Saving it must fail rather than bring the set
    // back.
    EXPECT_THROW(store_.save(set), GalleryError);
}

}  // namespace
}  // namespace zorblax
