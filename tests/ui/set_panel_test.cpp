/*
 * Checks that reordering and editing the figures of a set reach both the model and its listeners.
 * The drop tests drive SetFigureModel without a view, passing the payload from mimeData straight
 * to dropMimeData and counting figure_moved signals. The panel tests load a set through show_set;
 * the editing one picks a row in the view, types into the alt text field and compares the
 * figure_edited signal with the model's own figures. Both halves draw their data from set_of.
 */
#include "ui/set_panel.h"
#include "ui/set_figure_model.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace zorblax {
namespace {

// Ids count from 100 but titles and alt texts from 1, so row 1 holds id 101, "Figure 2" and "Alt
// 2". A count of 0 gives a set without figures.
FigureSet set_of(int count) {
    FigureSet set;
    set.id = 7;
    set.title = "Mitosis";
    set.style_text = "Flat pastel palette.";
    for (int i = 0; i < count; ++i) {
        SetFigure figure;
        figure.id = 100 + i;
        figure.title = "Figure " + std::to_string(i + 1);
        figure.alt_text = "Alt " + std::to_string(i + 1);
        set.figures.push_back(figure);
    }
    return set;
}

std::vector<std::string> titles(const SetFigureModel& model) {
    std::vector<std::string> out;
    for (const SetFigure& figure : model.figures()) out.push_back(figure.title);
    return out;
}

struct MoveCase {
    const char* name;
    int from;
    int drop_row;  ///< where the drop lands: before this row (-1: on the tile `on`)
    int on;
    std::vector<std::string> order;
    int moved_to;
};

// moved_to is the row once the figure has left its old place: row 0 dropped before row 3 ends on
// row 2, while row 3 dropped on tile 1 takes row 1 with no such shift.
const MoveCase kMoves[] = {
    {"ForwardBetweenTiles", 0, 3, -1, {"Figure 2", "Figure 3", "Figure 1", "Figure 4"}, 2},
    {"BackOntoATile", 3, -1, 1, {"Figure 1", "Figure 4", "Figure 2", "Figure 3"}, 1},
    {"AfterTheLast", 1, 4, -1, {"Figure 1", "Figure 3", "Figure 4", "Figure 2"}, 3},
};

class SetFigureDrop : public ::testing::TestWithParam<MoveCase> {};

// A dropped tile moves its figure there, and the move is told for the set to keep.
TEST_P(SetFigureDrop, MovesTheFigure) {
    const auto& c = GetParam();
    SetFigureModel model;
    model.set_figures(set_of(4).figures);
    QSignalSpy moved(&model, &SetFigureModel::figure_moved);
    // The caller owns the object mimeData returns and dropMimeData only reads it, hence the
    // unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(c.from)}));
    model.dropMimeData(data.get(), Qt::MoveAction, c.drop_row, 0, c.on >= 0 ? model.index(c.on) : QModelIndex());
    EXPECT_EQ(titles(model), c.order);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), c.from);
    EXPECT_EQ(moved[0][1].toInt(), c.moved_to);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetFigureDrop, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetFigureModel, DroppingInPlaceMovesNothing) {
    SetFigureModel model;
    model.set_figures(set_of(3).figures);
    QSignalSpy moved(&model, &SetFigureModel::figure_moved);
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(1)}));
    // Before row 2 and before row 1 both mean the place row 1 already has: taking the figure out
    // turns target 2 into 1.
    model.dropMimeData(data.get(), Qt::MoveAction, 2, 0, {});
    model.dropMimeData(data.get(), Qt::MoveAction, 1, 0, {});
    EXPECT_EQ(moved.count(), 0);
}

// The chosen figure's alt text and caption are edited under the grid and told to the controller.
TEST(SetPanel, EditsTheChosenFiguresWords) {
    SetPanel panel;
    panel.show_set(set_of(3));
    panel.show();
    EXPECT_EQ(panel.style_text()->toPlainText(), "Flat pastel palette.");
    panel.view()->setCurrentIndex(panel.model()->index(1));
    EXPECT_EQ(panel.alt_text()->text(), "Alt 2");
    QSignalSpy edited(&panel, &SetPanel::figure_edited);
    panel.alt_text()->setFocus();
    panel.alt_text()->selectAll();
    QTest::keyClicks(panel.alt_text(), "A cell dividing");
    QTest::keyClick(panel.alt_text(), Qt::Key_Return);
    // An edit may be told more than once, so the last signal is the one compared.
    ASSERT_GE(edited.count(), 1);
    EXPECT_EQ(edited.last()[0].toInt(), 1);
    EXPECT_EQ(edited.last()[1].value<SetFigure>().alt_text, "A cell dividing");
    EXPECT_EQ(panel.model()->figures()[1].alt_text, "A cell dividing");
    EXPECT_EQ(panel.model()->figures()[0].alt_text, "Alt 1");
}

TEST(SetPanel, AltTextIsBounded) {
    SetPanel panel;
    panel.show_set(set_of(1));
    panel.view()->setCurrentIndex(panel.model()->index(0));
    panel.alt_text()->setText(QString(5000, QLatin1Char('a')));
    EXPECT_LE(panel.alt_text()->text().size(), 400);
}

TEST(SetPanel, WithoutAFigureTheFigureControlsAreOff) {
    SetPanel panel;
    panel.show_set(set_of(0));
    EXPECT_FALSE(panel.alt_text()->isEnabled());
    EXPECT_EQ(panel.current_row(), -1);
}

}  // namespace
}  // namespace zorblax
