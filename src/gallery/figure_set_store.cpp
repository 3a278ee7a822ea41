/*
 * Keeps sets of figures in two tables of the gallery's SQLite file, one row per set in figure_sets
 * and one per figure in set_figures, tied together by set_id. The store's methods prepare their
 * SQL through Statement and group their writes in a Transaction; a failing statement throws, and
 * the unwinding rolls back what was open. create and save write a whole set, with write_figures
 * handling the figure rows inside save's transaction. move_figure reads the set through load and
 * rewrites positions only, and list builds its own search query.
 */
#include "gallery/figure_set_store.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <sstream>

namespace zorblax {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QVariant& value) { return value.toString().toStdString(); }

// An absent id is bound as a typed null and so stored as NULL, which joins to no image when load
// reads the row back.
QVariant optional_id(const std::optional<std::int64_t>& id) {
    return id ? QVariant(static_cast<qlonglong>(*id)) : QVariant(QMetaType(QMetaType::LongLong));
}

/** A prepared statement whose failures are GalleryErrors. */
class Statement {
public:
    // Preparing at once makes a mistake in the SQL throw here, before any value is bound. The SQL
    // is read as Latin-1, so the user's texts go in through bind.
    Statement(QSqlDatabase& db, const char* sql) : query_(db) {
        if (!query_.prepare(QString::fromLatin1(sql))) fail();
    }
    // Values fill the ? marks in the order of the calls, so a chain of binds must follow the order
    // of the SQL.
    Statement& bind(const QVariant& value) {
        query_.addBindValue(value);
        return *this;
    }
    Statement& bind(const std::string& text) { return bind(QVariant(q(text))); }
    // The returned query belongs to this Statement, which must stay alive while rows are read;
    // load and list therefore give theirs a name.
    QSqlQuery& run() {
        if (!query_.exec()) fail();
        return query_;
    }

private:
    [[noreturn]] void fail() {
        throw GalleryError("The figure sets could not be kept: " + query_.lastError().text().toStdString() + ".");
    }
    QSqlQuery query_;
};

/** One transaction, rolled back unless committed. */
class Transaction {
public:
    // IMMEDIATE takes SQLite's write lock at the start, so a busy database shows itself here and
    // not halfway through the writes. SQLite does not nest transactions: one must end before the
    // next begins on the same connection.
    explicit Transaction(QSqlDatabase& db) : db_(db) {
        QSqlQuery begin(db_);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            throw GalleryError("The figure sets could not be kept: " + begin.lastError().text().toStdString() + ".");
        }
    }
    // This also runs while an exception unwinds. exec reports failure by its return value, which
    // is ignored here, so a refused ROLLBACK does not hide the first error.
    ~Transaction() {
        if (!done_) QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    }
    void commit() {
        QSqlQuery commit(db_);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            throw GalleryError("The figure sets could not be kept: " + commit.lastError().text().toStdString() + ".");
        }
        // Set only once COMMIT has succeeded, so a refused commit is still rolled back by the
        // destructor.
        done_ = true;
    }

private:
    QSqlDatabase& db_;
    bool done_ = false;
};

/** A LIKE pattern that finds the word anywhere, its own % and _ taken literally. */
QString containing(const std::string& word) {
    QString pattern = QStringLiteral("%");
    for (const QChar c : q(word)) {
        // The backslash is the escape character named in list's ESCAPE clauses, so it needs
        // escaping too. The word 50% becomes %50\%%, where only the outer two signs are wildcards.
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('%');
}

}  // namespace

// These words are what the state column stores, and list counts the literal 'made' in its SQL. A
// changed word would make rows already stored read back as Draft.
std::string set_figure_state_name(SetFigureState state) {
    switch (state) {
    case SetFigureState::Draft: return "draft";
    case SetFigureState::Waiting: return "waiting";
    case SetFigureState::Made: return "made";
    case SetFigureState::Failed: return "failed";
    }
    return "draft";
}

SetFigureState set_figure_state_from_name(const std::string& name) {
    // Draft is left out because it is the answer for every other text: an unknown or empty state
    // reads as Draft instead of failing.
    for (const SetFigureState state : {SetFigureState::Waiting, SetFigureState::Made, SetFigureState::Failed}) {
        if (set_figure_state_name(state) == name) return state;
    }
    return SetFigureState::Draft;
}

void FigureSetStore::create(FigureSet& set) {
    // A uid that is already given is kept. The column is UNIQUE, so one that another set holds
    // makes the insert throw.
    if (set.uid.empty()) set.uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    Transaction transaction(db_.connection());
    // The other columns take their defaults until save fills them. save does not write created_ms,
    // so it keeps the time of this insert.
    Statement insert(db_.connection(), "INSERT INTO figure_sets (uid, created_ms) VALUES (?, ?)");
    insert.bind(set.uid).bind(QVariant(static_cast<qlonglong>(QDateTime::currentMSecsSinceEpoch())));
    set.id = insert.run().lastInsertId().toLongLong();
    // The commit must come before save, which begins a transaction of its own and finds the row by
    // the id just set.
    transaction.commit();
    save(set);
}

void FigureSetStore::save(FigureSet& set) {
    Transaction transaction(db_.connection());
    Statement update(db_.connection(),
                     "UPDATE figure_sets SET title = ?, domain = ?, style = ?, service = ?, model = ?, options = ?, "
                     "style_text = ?, anchor_image = ?, previous_as_reference = ? WHERE id = ?");
    update.bind(set.title).bind(set.domain).bind(set.style).bind(set.service).bind(set.model);
    // The column holds JSON, so empty options are stored as an empty object.
    update.bind(set.options.empty() ? std::string("{}") : set.options).bind(set.style_text);
    update.bind(optional_id(set.anchor_image)).bind(QVariant(set.previous_as_reference ? 1 : 0));
    update.bind(QVariant(static_cast<qlonglong>(set.id)));
    // No matching row means the set has been removed. The throw comes before any figure is
    // written, and the transaction rolls back.
    if (update.run().numRowsAffected() != 1) throw GalleryError("The figure set is no longer in the gallery.");
    write_figures(set);
    transaction.commit();
}

void FigureSetStore::write_figures(FigureSet& set) {
    // The figures no longer in the set go; the ids are the database's own numbers.
    std::string sql = "DELETE FROM set_figures WHERE set_id = ?";
    std::string kept;
    for (const SetFigure& figure : set.figures) {
        // Id 0 marks a figure that has no row yet, so there is nothing of it to keep.
        if (figure.id != 0) kept += (kept.empty() ? "" : ", ") + std::to_string(figure.id);
    }
    // With ids 4 and 9 kept, the clause reads AND id NOT IN (4, 9). With none kept it is left out,
    // and every stored figure of the set is deleted.
    if (!kept.empty()) sql += " AND id NOT IN (" + kept + ")";
    Statement drop(db_.connection(), sql.c_str());
    drop.bind(QVariant(static_cast<qlonglong>(set.id))).run();

    for (std::size_t position = 0; position < set.figures.size(); ++position) {
        SetFigure& figure = set.figures[position];
        // Both statements take the same eleven values in the same order, ending with set_id, so
        // the binds below serve either; the UPDATE adds the figure's id as a twelfth. A new column
        // must go into both at the same place.
        const char* sql = figure.id == 0
                              ? "INSERT INTO set_figures (position, title, details, prompt, alt_text, caption, image_id, "
                                "state, reason, locked, set_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                              : "UPDATE set_figures SET position = ?, title = ?, details = ?, prompt = ?, alt_text = ?, "
                                "caption = ?, image_id = ?, state = ?, reason = ?, locked = ? WHERE set_id = ? AND id = ?";
        Statement write(db_.connection(), sql);
        write.bind(QVariant(static_cast<int>(position))).bind(figure.title).bind(figure.details).bind(figure.prompt);
        write.bind(figure.alt_text).bind(figure.caption).bind(optional_id(figure.image_id));
        write.bind(set_figure_state_name(figure.state)).bind(figure.reason).bind(QVariant(figure.locked ? 1 : 0));
        write.bind(QVariant(static_cast<qlonglong>(set.id)));
        if (figure.id != 0) write.bind(QVariant(static_cast<qlonglong>(figure.id)));
        QSqlQuery& done = write.run();
        // The new id goes back into the caller's set, so the next save updates this row instead of
        // adding another.
        if (figure.id == 0) figure.id = done.lastInsertId().toLongLong();
    }
}

std::optional<FigureSet> FigureSetStore::load(std::int64_t id) {
    // The anchor's id is taken from the joined images row and not from the stored number, so an
    // anchor whose image has left the gallery comes back unset.
    Statement read(db_.connection(),
                   "SELECT s.uid, s.title, s.domain, s.style, s.service, s.model, s.options, s.style_text, i.id, "
                   "s.previous_as_reference FROM figure_sets s LEFT JOIN images i ON i.id = s.anchor_image "
                   "WHERE s.id = ?");
    QSqlQuery& row = read.bind(QVariant(static_cast<qlonglong>(id))).run();
    if (!row.next()) return std::nullopt;
    FigureSet set;
    set.id = id;
    set.uid = s(row.value(0));
    set.title = s(row.value(1));
    set.domain = s(row.value(2));
    set.style = s(row.value(3));
    set.service = s(row.value(4));
    set.model = s(row.value(5));
    set.options = s(row.value(6));
    set.style_text = s(row.value(7));
    if (!row.value(8).isNull()) set.anchor_image = row.value(8).toLongLong();
    set.previous_as_reference = row.value(9).toInt() != 0;

    // An image forgotten by the gallery leaves its figure without one.
    Statement figures(db_.connection(),
                      "SELECT f.id, f.title, f.details, f.prompt, f.alt_text, f.caption, i.id, f.state, f.reason, "
                      "f.locked FROM set_figures f LEFT JOIN images i ON i.id = f.image_id WHERE f.set_id = ? "
                      "ORDER BY f.position, f.id");
    QSqlQuery& rows = figures.bind(QVariant(static_cast<qlonglong>(id))).run();
    while (rows.next()) {
        SetFigure figure;
        figure.id = rows.value(0).toLongLong();
        figure.title = s(rows.value(1));
        figure.details = s(rows.value(2));
        figure.prompt = s(rows.value(3));
        figure.alt_text = s(rows.value(4));
        figure.caption = s(rows.value(5));
        if (!rows.value(6).isNull()) figure.image_id = rows.value(6).toLongLong();
        figure.state = set_figure_state_from_name(s(rows.value(7)));
        // A figure cannot count as made without its image. The change is in the returned set only;
        // the row keeps its state until the set is saved.
        if (figure.state == SetFigureState::Made && !figure.image_id) figure.state = SetFigureState::Draft;
        figure.reason = s(rows.value(8));
        figure.locked = rows.value(9).toInt() != 0;
        set.figures.push_back(std::move(figure));
    }
    return set;
}

void FigureSetStore::move_figure(std::int64_t set_id, int from, int to) {
    std::optional<FigureSet> set = load(set_id);
    if (!set) throw GalleryError("The figure set is no longer in the gallery.");
    const int count = static_cast<int>(set->figures.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    auto& figures = set->figures;
    // Moving 1 to 3 in A B C D E turns B C D left by one and gives A C D B E. Moving 3 to 1 turns
    // the same range right by one and gives A D B C E.
    if (from < to)
        std::rotate(figures.begin() + from, figures.begin() + from + 1, figures.begin() + to + 1);
    else
        std::rotate(figures.begin() + to, figures.begin() + from, figures.begin() + from + 1);
    Transaction transaction(db_.connection());
    // Every position is written again, which also closes gaps. No other column is touched, so
    // states that load adjusted in memory are not stored by a move.
    for (int position = 0; position < count; ++position) {
        Statement write(db_.connection(), "UPDATE set_figures SET position = ? WHERE id = ?");
        write.bind(QVariant(position)).bind(QVariant(static_cast<qlonglong>(figures[position].id))).run();
    }
    transaction.commit();
}

void FigureSetStore::remove(std::int64_t set_id) {
    Transaction transaction(db_.connection());
    // The tables declare no foreign key, so the figure rows have to be deleted explicitly. An id
    // that is not there deletes nothing and raises no error.
    Statement(db_.connection(), "DELETE FROM set_figures WHERE set_id = ?")
        .bind(QVariant(static_cast<qlonglong>(set_id)))
        .run();
    Statement(db_.connection(), "DELETE FROM figure_sets WHERE id = ?").bind(QVariant(static_cast<qlonglong>(set_id))).run();
    transaction.commit();
}

std::vector<FigureSetSummary> FigureSetStore::list(const std::string& search) {
    std::vector<std::string> words;
    std::istringstream split(search);
    for (std::string word; split >> word;) words.push_back(word);
    std::string sql =
        "SELECT s.id, s.title, (SELECT count(*) FROM set_figures f WHERE f.set_id = s.id), "
        "(SELECT count(*) FROM set_figures f WHERE f.set_id = s.id AND f.state = 'made') FROM figure_sets s WHERE 1";
    // Each word has to be found somewhere, but different words may be found in different texts or
    // figures of the set.
    for (std::size_t i = 0; i < words.size(); ++i) {
        sql += " AND (s.title LIKE ? ESCAPE '\\' OR s.style_text LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM "
               "set_figures f WHERE f.set_id = s.id AND (f.title LIKE ? ESCAPE '\\' OR f.prompt LIKE ? ESCAPE '\\' "
               "OR f.alt_text LIKE ? ESCAPE '\\' OR f.caption LIKE ? ESCAPE '\\')))";
    }
    sql += " ORDER BY s.id DESC";
    Statement read(db_.connection(), sql.c_str());
    // Six patterns per word match the six ? marks added for it above, so a search for two words
    // binds twelve. Searching one more text means raising this count.
    for (const std::string& word : words) {
        for (int i = 0; i < 6; ++i) read.bind(QVariant(containing(word)));
    }
    QSqlQuery& rows = read.run();
    std::vector<FigureSetSummary> sets;
    while (rows.next()) {
        sets.push_back({rows.value(0).toLongLong(), s(rows.value(1)), rows.value(2).toInt(), rows.value(3).toInt()});
    }
    return sets;
}

}  // namespace zorblax
