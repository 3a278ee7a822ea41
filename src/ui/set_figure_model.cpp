/*
 * Keeps one set's figures in a vector whose order is the row order, and their pictures in a map by
 * figure id. A user's edit comes in through setData and goes out as figure_edited; a drop passes
 * from mimeData to dropMimeData to moveRows and goes out as figure_moved. Changes the program
 * makes through update_figure and set_picture raise only dataChanged, so they are not reported as
 * edits.
 */
#include "ui/set_figure_model.h"

#include <QMimeData>

namespace zorblax {
namespace {

constexpr char kMime[] = "application/x-zorblax-set-figure";

}  // namespace

QString set_figure_state_text(SetFigureState state) {
    switch (state) {
    case SetFigureState::Draft: return QStringLiteral("Draft");
    case SetFigureState::Waiting: return QStringLiteral("Waiting");
    case SetFigureState::Made: return QStringLiteral("Made");
    case SetFigureState::Failed: return QStringLiteral("Failed");
    }
    return {};
}

SetFigureModel::SetFigureModel(QObject* parent) : QAbstractListModel(parent) {}

// The reset also drops the pictures, so set_picture has to run again for each figure, after this
// call and not before it.
void SetFigureModel::set_figures(std::vector<SetFigure> figures) {
    beginResetModel();
    figures_ = std::move(figures);
    pictures_.clear();
    endResetModel();
}

void SetFigureModel::update_figure(const SetFigure& figure) {
    for (std::size_t row = 0; row < figures_.size(); ++row) {
        // Rows are matched by id because a drag may have changed the position since; an unknown id
        // changes nothing.
        if (figures_[row].id != figure.id) continue;
        figures_[row] = figure;
        const QModelIndex changed = index(static_cast<int>(row));
        emit dataChanged(changed, changed);
        return;
    }
}

void SetFigureModel::set_picture(std::int64_t figure_id, const QImage& picture) {
    pictures_[figure_id] = picture;
    for (std::size_t row = 0; row < figures_.size(); ++row) {
        if (figures_[row].id == figure_id) {
            const QModelIndex changed = index(static_cast<int>(row));
            // Naming the one role tells a view that the words and the state are unchanged.
            emit dataChanged(changed, changed, {PictureRole});
        }
    }
}

int SetFigureModel::rowCount(const QModelIndex& parent) const {
    // A list has no nested rows: only the invalid root index has children.
    return parent.isValid() ? 0 : static_cast<int>(figures_.size());
}

QVariant SetFigureModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SetFigure& figure = figures_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return QString::fromStdString(figure.title);
    case Qt::ToolTipRole:
        return figure.alt_text.empty() ? QString::fromStdString(figure.title) : QString::fromStdString(figure.alt_text);
    case Qt::AccessibleTextRole:
        // The last two values go into one arg call, so a "%3" inside a title is not taken for a
        // marker. Row 2, titled "Cell" and made, reads "Figure 3: Cell, Made".
        return QStringLiteral("Figure %1: %2, %3").arg(index.row() + 1).arg(QString::fromStdString(figure.title),
                                                                               set_figure_state_text(figure.state));
    case FigureIdRole: return QVariant::fromValue<qlonglong>(figure.id);
    case StateRole: return static_cast<int>(figure.state);
    case AltTextRole: return QString::fromStdString(figure.alt_text);
    case CaptionRole: return QString::fromStdString(figure.caption);
    case LockedRole: return figure.locked;
    case PictureRole: {
        const auto found = pictures_.find(figure.id);
        // Without a picture the variant is invalid; the tile then reads a null image and paints a
        // plain frame.
        return found == pictures_.end() ? QVariant() : QVariant(found->second);
    }
    default: return {};
    }
}

bool SetFigureModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount()) return false;
    SetFigure& figure = figures_[static_cast<std::size_t>(index.row())];
    const std::string text = value.toString().toStdString();
    if (role == AltTextRole) {
        // An unchanged text counts as success but raises no signal, so a caller may write the same
        // words again at no cost.
        if (figure.alt_text == text) return true;
        figure.alt_text = text;
    } else if (role == CaptionRole) {
        if (figure.caption == text) return true;
        figure.caption = text;
    } else if (role == Qt::EditRole || role == TitleRole) {
        // An empty title is refused with false; an unchanged one gives true without a signal.
        if (text.empty() || figure.title == text) return !text.empty();
        figure.title = text;
    } else {
        return false;
    }
    emit dataChanged(index, index);
    emit figure_edited(index.row(), figure);
    return true;
}

Qt::ItemFlags SetFigureModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    if (!index.isValid()) return base | Qt::ItemIsDropEnabled;
    return base | Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
}

QStringList SetFigureModel::mimeTypes() const { return {QString::fromLatin1(kMime)}; }

QMimeData* SetFigureModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    // The drag carries just the row number as decimal text; dropMimeData parses it back.
    data->setData(QString::fromLatin1(kMime), QByteArray::number(indexes.front().row()));
    return data;
}

bool SetFigureModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) {
    if (action != Qt::MoveAction || !data || !data->hasFormat(QString::fromLatin1(kMime))) return false;
    bool ok = false;
    const int from = data->data(QString::fromLatin1(kMime)).toInt(&ok);
    if (!ok) return false;
    // Dropped on a tile: before it; between tiles or after the last: there.
    const int before = row >= 0 ? row : parent.isValid() ? parent.row() : rowCount();
    moveRows({}, from, 1, {}, before);
    return false;  // the move is done; the view must not remove the dragged row itself
}

bool SetFigureModel::moveRows(const QModelIndex& source, int from, int count, const QModelIndex& destination, int to) {
    if (source.isValid() || destination.isValid() || count != 1) return false;
    // Positions are counted before the move, so `to` may equal rowCount() for the end. Both `from`
    // and `from + 1` would leave the figure where it is, and beginMoveRows refuses them too.
    if (from < 0 || from >= rowCount() || to < 0 || to > rowCount() || to == from || to == from + 1) return false;
    if (!beginMoveRows({}, from, from, {}, to)) return false;
    // Taking the figure out shifts later rows up by one. Moving row 1 of A B C D E to before row 4
    // lands at 3: A C D B E. Moving row 3 to before row 1 lands at 1.
    const int landed = to > from ? to - 1 : to;
    SetFigure moving = std::move(figures_[static_cast<std::size_t>(from)]);
    figures_.erase(figures_.begin() + from);
    figures_.insert(figures_.begin() + landed, std::move(moving));
    endMoveRows();
    // Sent after endMoveRows, so receivers see the new order. The pictures need no move, being
    // kept by id.
    emit figure_moved(from, landed);
    return true;
}

}  // namespace zorblax
