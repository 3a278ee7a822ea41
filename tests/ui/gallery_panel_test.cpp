/*
 * Runs the gallery's grid, filters, tooltips and menus against a real database in a temporary
 * directory. A test adds records first and then calls show(), which builds the model over the
 * database and hands it to the panel; rows therefore come from the model's own reads, newest
 * first. Searches and further pages answer later through the event loop, so tests wait with
 * settle() or qWaitFor before they look at rows, while a reload has its rows ready when it
 * returns. Menu tests schedule their clicks before opening the menu, because the menu holds up the
 * caller until it closes.
 */
#include "gallery/gallery_database.h"
#include "support/core/scoped_env.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include <memory>

namespace zorblax::test {
namespace {

// Members are destroyed from the bottom up: the model goes first, while the panel and the database
// it points to still exist, and the temporary directory goes last. The model is created late, in
// show(), so that it starts with the records a test has added.
class GalleryPanelTest : public ::testing::Test {
protected:
    // The variables must be set before gallery_database_path() is asked for, so that the database
    // lands under the temporary directory. The panel member is already constructed by then; the
    // model and its thumbnail cache are not.
    void SetUp() override {
        const std::string base = dir_.path().toStdString();
        env_.set("ZORBLAX_DATA_DIR", base + "/data");
        env_.set("XDG_CACHE_HOME", base + "/cache");
        env_.set("XDG_DATA_HOME", base + "/xdg-data");
        ASSERT_TRUE(db_.open(gallery_database_path()).usable());
    }
    // `size` goes into the record only; the file written is always 200x150. Shape tests can thus
    // use large sizes cheaply, and thumbnails have one known size. With with_file false the record
    // points to a path where nothing was written. Returns the id the database gave the record.
    std::int64_t add(const std::string& name, const std::string& prompt, const std::string& service,
                     bool with_file = true, QSize size = {200, 150}) {
        GalleryRecord r;
        r.prompt = prompt;
        r.service = service;
        r.width = size.width();
        r.height = size.height();
        r.format = "png";
        r.path = (std::filesystem::path(dir_.path().toStdString()) / name).string();
        if (with_file) {
            QImage image(200, 150, QImage::Format_RGB32);
            // The hue follows from the prompt's length: 12 characters give 480 % 360 = 120.
            image.fill(QColor::fromHsv(static_cast<int>(prompt.size() * 40 % 360), 180, 220));
            image.save(QString::fromStdString(r.path));
        }
        return db_.add(r);
    }
    // Call it after the records are added, as the model reads its first page while it is being
    // constructed. The ASSERT ends this helper alone; the calling test carries on after a failure.
    void show() {
        model_ = std::make_unique<GalleryModel>(&db_, ThumbnailCache(ThumbnailCache::default_root()),
                                                ThumbnailSize::Normal);
        panel_.set_model(model_.get());
        panel_.resize(700, 500);
        panel_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
    }
    /** What the grid shows once the search for the latest filter has answered. */
    QStringList prompts() {
        // Without this wait the rows could still be those of the filter before.
        settle();
        QStringList out;
        for (int i = 0; i < model_->rowCount(); ++i) out << model_->index(i).data(GalleryModel::PromptRole).toString();
        return out;
    }
    void settle() {
        // Processes events until the search has answered, for one second at most, and returns at
        // once when none is running. As an EXPECT, a timeout is reported and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model_->searching(); }, 1000));
    }
    /** Every present file shows its thumbnail: the 200x150 pictures add() writes come
     *  back as 128x96, unlike the square placeholder shown while one is made. */
    bool thumbnails_loaded() const {
        // The picture is scaled to a longest side of 128, so 150 * 128 / 200 gives the height of
        // 96. Rows marked missing are passed over, and a grid without rows counts as loaded.
        for (int i = 0; i < model_->rowCount(); ++i) {
            const QModelIndex index = model_->index(i);
            if (!index.data(GalleryModel::MissingRole).toBool() &&
                index.data(Qt::DecorationRole).value<QPixmap>().size() != QSize(128, 96)) {
                return false;
            }
        }
        return true;
    }

    QTemporaryDir dir_;
    ScopedEnv env_;
    GalleryDatabase db_;
    GalleryPanel panel_;
    std::unique_ptr<GalleryModel> model_;
};

// Newest first; typing filters at each keystroke; the service list narrows further.
TEST_F(GalleryPanelTest, SearchAndServiceFilter) {
    // The order of the add() calls sets the expected order: the last one added is the first row.
    add("a.png", "a red dragon", "pollinations");
    add("b.png", "a blue whale", "dalle");
    add("c.png", "a dragonfly at dusk", "dalle");
    show();
    EXPECT_EQ(prompts(), (QStringList{"a dragonfly at dusk", "a blue whale", "a red dragon"}));

    // The last word typed matches as a beginning, so "drag" finds both "dragon" and "dragonfly".
    QTest::keyClicks(panel_.search_box(), "drag");
    EXPECT_EQ(prompts(), (QStringList{"a dragonfly at dusk", "a red dragon"}));
    // The box now holds "dragon " and the space ends the word, which rules out "dragonfly".
    QTest::keyClicks(panel_.search_box(), "on ");
    EXPECT_EQ(prompts(), (QStringList{"a red dragon"}));
    panel_.search_box()->clear();
    panel_.service_filter()->setCurrentIndex(panel_.service_filter()->findData("dalle"));
    EXPECT_EQ(prompts(), (QStringList{"a dragonfly at dusk", "a blue whale"}));
    // An unclosed quote and a star must neither fail nor empty the search; the word between them
    // still counts. The service filter is still set to "dalle".
    QTest::keyClicks(panel_.search_box(), "\"whale*");
    EXPECT_EQ(prompts(), (QStringList{"a blue whale"}));
}

// Searches run off the window's thread: a search overtaken by the next keystroke never
// shows its rows, and the grid keeps what it shows until the latest search answers.
TEST_F(GalleryPanelTest, OvertakenSearchIsNeverShown) {
    add("a.png", "a red dragon", "pollinations");
    add("b.png", "a blue whale", "dalle");
    add("c.png", "a dragonfly at dusk", "dalle");
    show();
    std::vector<QStringList> shown;
    QObject::connect(model_.get(), &QAbstractItemModel::modelReset, &panel_, [&] {
        QStringList now;
        for (int i = 0; i < model_->rowCount(); ++i) now << model_->index(i).data(GalleryModel::PromptRole).toString();
        shown.push_back(now);
    });
    // Two texts are set below but one finish is expected: the overtaken search does not announce
    // itself either.
    QSignalSpy finished(model_.get(), &GalleryModel::search_finished);
    // No events are processed between the two calls, so the first search cannot have delivered its
    // answer when the second begins.
    panel_.search_box()->setText(QStringLiteral("drag"));
    panel_.search_box()->setText(QStringLiteral("dragonfly"));
    EXPECT_EQ(model_->rowCount(), 3);  // the typing itself did not wait for the database
    EXPECT_EQ(prompts(), (QStringList{"a dragonfly at dusk"}));
    // Exactly one reset, holding the last search's row. Had "drag" been shown, a list with "a red
    // dragon" would come before it.
    EXPECT_EQ(shown, (std::vector<QStringList>{{"a dragonfly at dusk"}}));
    EXPECT_EQ(finished.count(), 1);

    // A reload while a search runs takes its place.
    panel_.search_box()->clear();
    panel_.search_box()->setText(QStringLiteral("whale"));
    model_->reload();
    // The reload reads its rows before it returns and ends the search state, yet it keeps the text
    // "whale" as its filter.
    EXPECT_FALSE(model_->searching());
    EXPECT_EQ(prompts(), (QStringList{"a blue whale"}));
    QTest::qWait(200);  // the search the reload overtook has answered by now, unseen
    EXPECT_EQ(shown.back(), (QStringList{"a blue whale"}));
}

// The shape list narrows to wider or taller images, or to one ratio, with the other filters.
TEST_F(GalleryPanelTest, ShapeFilter) {
    // The shapes come from these recorded sizes. 1344x768 is 1.75, not exactly 16:9 (about 1.78),
    // and still has to count as 16:9; 1536x1024 is 1.5 and must not.
    add("a.png", "a wide dragon", "pollinations", true, {1344, 768});
    add("b.png", "a tall whale", "dalle", true, {1024, 1792});
    add("c.png", "a square dragonfly", "dalle", true, {1024, 1024});
    add("d.png", "a photo dragon", "dalle", true, {1536, 1024});
    show();
    auto choose = [&](const QString& label) {
        // findText gives -1 for an unknown label, and the ASSERT then leaves the lambda with the
        // old filter still set.
        const int index = panel_.shape_filter()->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        panel_.shape_filter()->setCurrentIndex(index);
    };
    choose("Landscape");
    EXPECT_EQ(prompts(), (QStringList{"a photo dragon", "a wide dragon"}));
    choose("Portrait");
    EXPECT_EQ(prompts(), (QStringList{"a tall whale"}));
    choose("Square 1:1");
    EXPECT_EQ(prompts(), (QStringList{"a square dragonfly"}));
    choose("Landscape 16:9");
    EXPECT_EQ(prompts(), (QStringList{"a wide dragon"}));
    // Three filters at once: the wide dragon falls out by service, the square dragonfly by shape.
    choose("Landscape");
    QTest::keyClicks(panel_.search_box(), "dragon");
    panel_.service_filter()->setCurrentIndex(panel_.service_filter()->findData("dalle"));
    EXPECT_EQ(prompts(), (QStringList{"a photo dragon"}));
    // Lifting the shape brings back the dragonfly, as "dragon" without a space matches its
    // beginning, while the text and service filters stay in force.
    choose("All sizes");
    EXPECT_EQ(prompts(), (QStringList{"a photo dragon", "a square dragonfly"}));
}

// Thumbnails arrive off the window's thread; a file that has gone shows as missing.
TEST_F(GalleryPanelTest, ThumbnailsAndMissingFiles) {
    const auto gone = add("gone.png", "gone <b>bold</b>", "pollinations", false);
    add("a.png", "present", "pollinations");  // newest: the first tile
    show();
    // Waits for both kinds of result, since the missing mark and the thumbnails arrive separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->is_missing(gone) && thumbnails_loaded(); }, 30000));
    const QModelIndex missing = model_->index(*model_->row_of(gone));
    EXPECT_EQ(missing.data(Qt::DisplayRole).toString(), "Missing");
    // The tile has room for its label, though the first tile (a thumbnail) has no text.
    const QRect tile = panel_.view()->visualRect(missing);
    const QFontMetrics metrics(panel_.view()->font());
    // At least the 128 of the thumbnail plus one line of text. Sizing all tiles after the first
    // one, which has no label, would cut off "Missing".
    EXPECT_GE(tile.height(), 128 + metrics.height()) << tile.height();
    // The prompt must be escaped, or the tooltip would read its tags as rich text and show "bold"
    // in bold type.
    EXPECT_TRUE(missing.data(Qt::ToolTipRole).toString().contains("gone &lt;b&gt;bold&lt;/b&gt;"));
    EXPECT_TRUE(missing.data(Qt::ToolTipRole).toString().contains("missing"));
    // Shows that the cache follows XDG_CACHE_HOME, which SetUp pointed into the temporary
    // directory.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir_.path().toStdString()) / "cache" / "thumbnails" /
                                        "normal"));
}

// A screen reader names each tile by its prompt, shortened, and says when the file is gone.
TEST_F(GalleryPanelTest, TilesAreNamedForScreenReaders) {
    // 129 characters, well over the 80 that are kept for a name.
    const std::string castle = "a castle " + std::string(120, 'x');
    add("gone.png", "a lost\nlighthouse", "pollinations", false);
    add("castle.png", castle, "pollinations");
    add("fox.png", "a red fox", "pollinations");
    add("blank.png", "", "pollinations");
    show();
    // Row 3 is the oldest record, the one without a file; its name gets the ending "missing" once
    // the model knows that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->is_missing(model_->index(3).data(GalleryModel::RecordIdRole).toLongLong()) &&
                                             thumbnails_loaded(); },
                                30000));
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(panel_.view());
    ASSERT_NE(view, nullptr);
    QStringList names;
    for (int i = 0; i < view->childCount(); ++i) {
        QAccessibleInterface* tile = view->child(i);
        // A view may have accessible children that are not tiles, or a null child, so just the
        // list items are collected.
        if (tile && tile->role() == QAccessible::ListItem) names << tile->text(QAccessible::Name);
    }
    const QString shortened = QString::fromStdString(castle.substr(0, 80)) + QChar(0x2026);
    // Covers the four forms: no prompt, a plain one, one cut to 80 characters with an ellipsis,
    // and one whose line break turns into a space before the ending is added.
    EXPECT_EQ(names, (QStringList{"Image without a prompt", "a red fox", shortened, "a lost lighthouse, missing"}));
}

// Hovering tells what made the image: its picks when there were any, then the
// model, the size and when it was made; the "no pick" values are left out.
TEST_F(GalleryPanelTest, TooltipNamesPicksModelAndSize) {
    GalleryRecord picked;
    picked.prompt = "a coral reef";
    picked.service = "pollinations";
    picked.model = "flux";
    picked.width = 1024;
    picked.height = 768;
    picked.created_ms = 1800000000000LL;
    picked.domain = "Sciences - Marine Biology";
    picked.style = "Watercolor";
    picked.path = "/nowhere/picked.png";
    // A copy that differs in its picks and path, so a difference in the tooltip's picks comes from
    // the picks themselves.
    GalleryRecord unpicked = picked;
    unpicked.domain = "None";
    unpicked.style = "any";
    unpicked.path = "/nowhere/unpicked.png";
    const auto with_picks = db_.add(picked);
    const auto without = db_.add(unpicked);
    show();
    const QString full = model_->index(*model_->row_of(with_picks)).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(full.contains(QStringLiteral("Sciences - Marine Biology · Watercolor"))) << full.toStdString();
    EXPECT_TRUE(full.contains(QStringLiteral("flux · 1024\u00d7768"))) << full.toStdString();
    const QString bare = model_->index(*model_->row_of(without)).data(Qt::ToolTipRole).toString();
    // These two checks search the whole tooltip, so no other sample value may contain "None" or
    // "any"; a prompt with the word "many" would make the second one fail.
    EXPECT_FALSE(bare.contains(QStringLiteral("None"))) << bare.toStdString();
    EXPECT_FALSE(bare.contains(QStringLiteral("any"))) << bare.toStdString();
    EXPECT_TRUE(bare.contains(QStringLiteral("flux · 1024\u00d7768"))) << bare.toStdString();
}

// Pages are read as the view scrolls, not all at once; each is read on the worker and
// joins the grid when it is there.
TEST_F(GalleryPanelTest, ReadsPagesOnDemand) {
    // Two full pages and a rest of 50, so the last read is shorter than a page and has to end the
    // fetching.
    constexpr int kRows = GalleryModel::kFirstPageSize + GalleryModel::kPageSize + 50;
    for (int i = 0; i < kRows; ++i) add("f" + std::to_string(i) + ".png", "p", "dalle", false);
    // No view is attached here, as a view could ask for pages by itself and upset the counts.
    model_ = std::make_unique<GalleryModel>(&db_, ThumbnailCache(ThumbnailCache::default_root()), ThumbnailSize::Normal);
    // Checked without processing events: the first page is there as soon as the constructor
    // returns.
    EXPECT_EQ(model_->rowCount(), GalleryModel::kFirstPageSize);
    ASSERT_TRUE(model_->canFetchMore({}));
    model_->fetchMore({});
    EXPECT_FALSE(model_->canFetchMore({}));  // one page at a time
    EXPECT_TRUE(QTest::qWaitFor([&] { return model_->rowCount() > GalleryModel::kFirstPageSize; }, 1000));
    // The wait ends at the first growth, and the count then proves that one whole page joined in a
    // single step.
    EXPECT_EQ(model_->rowCount(), GalleryModel::kFirstPageSize + GalleryModel::kPageSize);
    ASSERT_TRUE(model_->canFetchMore({}));
    model_->fetchMore({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return model_->rowCount() == kRows; }, 1000));
    EXPECT_FALSE(model_->canFetchMore({}));
    // Starts at the largest value so that row 0 passes. The strict comparison then proves both the
    // order and that no id comes twice.
    qlonglong previous = std::numeric_limits<qlonglong>::max();
    for (int i = 0; i < model_->rowCount(); ++i) {
        const qlonglong id = model_->index(i).data(GalleryModel::RecordIdRole).toLongLong();
        EXPECT_LT(id, previous) << "row " << i;  // newest first, each once
        previous = id;
    }
}

// A page being read when a search starts never joins the search's rows, nor the rows
// shown after the search; a page that joins keeps the grid's position and selection.
TEST_F(GalleryPanelTest, PageReadWhileASearchStartsIsDropped) {
    constexpr int kRows = GalleryModel::kFirstPageSize + GalleryModel::kPageSize;
    // Every third record is a castle. The final count below needs at least kFirstPageSize of them,
    // so keep that in mind when changing the page sizes or this pattern.
    for (int i = 0; i < kRows; ++i) add("f" + std::to_string(i) + ".png", i % 3 ? "a harbour" : "a castle", "dalle", false);
    show();
    const QModelIndex picked = model_->index(5);
    const qlonglong picked_id = picked.data(GalleryModel::RecordIdRole).toLongLong();
    panel_.view()->setCurrentIndex(picked);
    // Halfway down, so that a jump to either end would show when the next page joins.
    panel_.view()->verticalScrollBar()->setValue(panel_.view()->verticalScrollBar()->maximum() / 2);
    const int position = panel_.view()->verticalScrollBar()->value();
    // The scrolling may already have made the view ask for the page; then the model refuses a
    // second request and the wait below covers the one under way.
    if (model_->canFetchMore({})) model_->fetchMore({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->rowCount() == kRows; }, 1000));
    EXPECT_EQ(panel_.view()->verticalScrollBar()->value(), position);
    ASSERT_EQ(panel_.view()->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(panel_.view()->selectionModel()->selectedIndexes().front().data(GalleryModel::RecordIdRole).toLongLong(),
              picked_id);

    // The same race twice, once ended by a search and once by a reload.
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "a reload" : "a search");
        // Both rounds start from an empty search and, after the reload, from the first page alone.
        panel_.search_box()->clear();
        settle();
        model_->reload();
        ASSERT_EQ(model_->rowCount(), GalleryModel::kFirstPageSize);
        ASSERT_TRUE(model_->canFetchMore({}));
        // The page read begins here and is overtaken in the next statement, with no events
        // processed between, so its answer can only arrive afterwards.
        model_->fetchMore({});
        if (reload) {
            model_->reload();
        } else {
            panel_.search_box()->setText(QStringLiteral("castle"));
        }
        settle();
        QTest::qWait(100);  // the dropped page has answered by now, unseen
        // An empty text means that any prompt will do: after a reload both kinds of record are
        // shown.
        const QString expected = reload ? QString() : QStringLiteral("a castle");
        std::set<qlonglong> ids;
        for (int i = 0; i < model_->rowCount(); ++i) {
            if (!expected.isEmpty()) {
                EXPECT_EQ(model_->index(i).data(GalleryModel::PromptRole).toString(), expected);
            }
            // insert reports false for an id seen before, which is how a page joined to the wrong
            // rows could show itself.
            EXPECT_TRUE(ids.insert(model_->index(i).data(GalleryModel::RecordIdRole).toLongLong()).second);
        }
        // A late page that was let in would raise the count above one page.
        EXPECT_EQ(model_->rowCount(), GalleryModel::kFirstPageSize);
    }
}

// Double-click and each context menu entry emit their intent with the record's id.
TEST_F(GalleryPanelTest, DoubleClickAndContextMenuEmitIntent) {
    const auto id = add("a.png", "a red dragon", "pollinations");
    show();
    // Forces the pending layout, as visualRect is empty for a tile not yet placed.
    panel_.view()->doItemsLayout();
    const QRect rect = panel_.view()->visualRect(model_->index(0));
    ASSERT_FALSE(rect.isEmpty());
    QSignalSpy open(&panel_, &GalleryPanel::open_requested);
    // A full click comes before the double click, as with a real mouse, and the whole sequence
    // must ask to open the image once.
    QTest::mousePress(panel_.view()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseRelease(panel_.view()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(panel_.view()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.at(0).at(0).value<std::int64_t>(), id);

    // Signals are kept as SIGNAL strings so that one table can hold different ones. Qt compares
    // the text of the signature, so the argument has to be spelled as in the panel's declaration.
    const std::vector<std::pair<QString, const char*>> entries = {
        {"Use This Prompt", SIGNAL(use_prompt_requested(std::int64_t))},
        {"Copy Prompt", SIGNAL(copy_prompt_requested(std::int64_t))},
        {"Copy Image", SIGNAL(copy_image_requested(std::int64_t))},
        {"Copy with Alt Text", SIGNAL(copy_with_alt_text_requested(std::int64_t))},
        {"Show in Folder", SIGNAL(show_in_folder_requested(std::int64_t))},
        {"Remove from Gallery", SIGNAL(remove_requested(std::int64_t))},
        {"Move File to Trash", SIGNAL(trash_requested(std::int64_t))},
    };
    for (const auto& [label, signal] : entries) {
        QSignalSpy spy(&panel_, signal);
        QStringList shown;
        // Has to be scheduled before the menu opens: the emit below does not return until the menu
        // closes, and the timer fires inside the menu's own event loop. `label = label` makes a
        // copy because a structured binding cannot be captured directly before C++20.
        QTimer::singleShot(0, [&, label = label] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions()) {
                // Separators have no text and are left out of the comparison.
                if (!action->text().isEmpty()) shown << action->text();
                if (action->text() == label) action->trigger();
            }
            // Triggering an action from code leaves the menu open; without this close the emit
            // would not return.
            menu->close();
        });
        emit panel_.view()->customContextMenuRequested(rect.center());
        // The full list is compared in order, so a new menu entry has to be added here too. "Same
        // Seed", "Describe" and "Export..." are listed but not triggered by this table.
        EXPECT_EQ(shown, (QStringList{"Use This Prompt", "Same Seed", "Copy Prompt", "Copy Image", "Copy with Alt Text",
                                      "Show in Folder", "Describe", "Export...",
                                      "Remove from Gallery", "Move File to Trash"}));
        ASSERT_EQ(spy.count(), 1) << label.toStdString();
        EXPECT_EQ(spy.at(0).at(0).value<std::int64_t>(), id);
    }
}

// Describe is locked with its reason until it may run; then it asks for the selected
// images, or the one under the pointer when it is not among them.
TEST_F(GalleryPanelTest, DescribeTakesTheSelectedImages) {
    const auto first = add("a.png", "a red dragon", "pollinations");
    const auto second = add("b.png", "a blue comet", "pollinations");
    show();
    panel_.view()->doItemsLayout();
    std::vector<std::vector<std::int64_t>> asked;
    QObject::connect(&panel_, &GalleryPanel::describe_requested, &panel_,
            [&asked](const std::vector<std::int64_t>& ids) { asked.push_back(ids); });
    // Opens the menu on a row, triggers Describe and returns whether it was enabled and its
    // tooltip. The timer's lambda may hold references to these locals because it runs before the
    // emit returns. If no menu came up, the result is false and an empty text.
    auto open_menu_and_describe = [&](int row) {
        bool enabled = false;
        QString tooltip;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions()) {
                if (!action->text().startsWith("Describe")) continue;
                enabled = action->isEnabled();
                tooltip = action->toolTip();
                // Triggered even when disabled: that must have no effect, which the check for an
                // empty `asked` proves.
                action->trigger();
            }
            menu->close();
        });
        emit panel_.view()->customContextMenuRequested(panel_.view()->visualRect(model_->index(row)).center());
        return std::pair{enabled, tooltip};
    };

    panel_.set_describe_available(false, "Describe needs Gemini");
    EXPECT_EQ(open_menu_and_describe(0), (std::pair{false, QString("Describe needs Gemini")}));
    EXPECT_TRUE(asked.empty());

    panel_.set_describe_available(true, {});
    panel_.view()->selectAll();
    // Row 1 is part of the selection, so the request covers both images and not just the one under
    // the pointer.
    EXPECT_TRUE(open_menu_and_describe(1).first);
    ASSERT_EQ(asked.size(), 1u);
    // Compared as sets, which leaves the order of the ids open.
    EXPECT_EQ(std::set<std::int64_t>(asked[0].begin(), asked[0].end()), (std::set<std::int64_t>{first, second}));

    // With nothing selected, the image under the pointer is outside the selection and is asked for
    // alone.
    panel_.view()->clearSelection();
    open_menu_and_describe(0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], std::vector<std::int64_t>{model_->index(0).data(GalleryModel::RecordIdRole).toLongLong()});
}

}  // namespace

// Ctrl+A in the grid selects every image that matches, also those the grid has not read
// yet, so Export takes them all; with a search, every match and nothing else.
TEST_F(GalleryPanelTest, CtrlASelectsEveryMatchingImage) {
    for (int i = 0; i < 150; ++i) {
        // Of 150 records, the 50 whose number divides by 3 are whales and the other 100 are foxes.
        // The number at the end keeps the prompts distinct.
        add("f" + std::to_string(i) + ".png", (i % 3 ? "a red fox " : "a blue whale ") + std::to_string(i),
            "pollinations", false);
    }
    show();
    settle();
    // The test would prove nothing if the grid had read every row already, so a larger first page
    // calls for more records.
    ASSERT_LT(model_->rowCount(), 150) << "the grid reads its first page only";
    panel_.view()->setFocus();
    QTest::keyClick(panel_.view(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(panel_.selected_ids().size(), 150u);

    QTest::keyClicks(panel_.search_box(), "fox");
    settle();
    // The key goes to the grid, not to the search box, where it would select the typed text. The
    // new selection must replace the 150 from before.
    QTest::keyClick(panel_.view(), Qt::Key_A, Qt::ControlModifier);
    const std::vector<std::int64_t> ids = panel_.selected_ids();
    EXPECT_EQ(ids.size(), 100u);
    // Looks at the rows read so far; the count of 100 speaks for the matches beyond them.
    for (int row = 0; row < model_->rowCount(); ++row) {
        EXPECT_TRUE(model_->index(row).data(GalleryModel::PromptRole).toString().contains("fox")) << row;
    }
}

}  // namespace zorblax::test
