#pragma once

#include "gallery/figure_set_store.h"

#include <QAbstractListModel>
#include <QImage>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zorblax {

/** The figures of one set for the Sets tab's grid, in slide order. Dragging a tile
 *  moves its figure (figure_moved tells where, for the store to keep); editing the alt
 *  text or caption in place changes it (figure_edited). The tiles' pictures are given
 *  by whoever reads the images (set_picture), off this thread. */
class SetFigureModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FigureIdRole = Qt::UserRole + 1, TitleRole, StateRole, AltTextRole, CaptionRole, LockedRole, PictureRole };

    explicit SetFigureModel(QObject* parent = nullptr);

    void set_figures(std::vector<SetFigure> figures);
    const std::vector<SetFigure>& figures() const { return figures_; }
    /** The figure in the grid with this id changes (made, failed, locked, new words). */
    void update_figure(const SetFigure& figure);
    /** The picture a figure's tile shows (already scaled to the tile). */
    void set_picture(std::int64_t figure_id, const QImage& picture);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    /** Moves one figure (count 1) from `from` to before `to`, as a drop does. */
    bool moveRows(const QModelIndex& source, int from, int count, const QModelIndex& destination, int to) override;

signals:
    /** The figure at `from` now stands at `to` (positions from 0). */
    void figure_moved(int from, int to);
    void figure_edited(int row, const SetFigure& figure);

private:
    std::vector<SetFigure> figures_;
    std::unordered_map<std::int64_t, QImage> pictures_;
};

/** What a figure's state reads as on its tile: "Draft", "Waiting", "Made", "Failed". */
QString set_figure_state_text(SetFigureState state);

}  // namespace zorblax
