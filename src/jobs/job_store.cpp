#include "jobs/job_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "base/console_log.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorblax {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QVariant& value) { return value.toString().toStdString(); }
QVariant n(std::int64_t value) { return QVariant::fromValue<qlonglong>(value); }

// Text that is not a JSON array gives no paths, and entries that are not strings are skipped.
std::vector<std::string> images_from(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    std::vector<std::string> paths;
    if (j.is_array())
        for (const auto& path : j)
            if (path.is_string()) paths.push_back(path.get<std::string>());
    return paths;
}

/** SQLITE_BUSY or SQLITE_LOCKED, with or without an extended code. */
bool is_busy(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

[[noreturn]] void fail(const QSqlQuery& query) {
    throw GalleryError(query.lastError().databaseText().toStdString(), is_busy(query.lastError()));
}

QSqlQuery run(QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> values) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) fail(query);
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) fail(query);
    return query;
}

// job_from() reads these by number, so a column added or moved here must be changed there too.
const char* const kJobColumns =
    "id, position, prompt, service, options, domain, style, format, state, attempts, started_ms, until_ms, reason, images";

Job job_from(const QSqlQuery& query) {
    Job job;
    job.id = query.value(0).toLongLong();
    job.position = query.value(1).toLongLong();
    job.prompt = s(query.value(2));
    job.service = service_from_key(s(query.value(3))).value_or(default_service());
    job.options = options_from_text(s(query.value(4)));
    job.domain = s(query.value(5));
    job.style = s(query.value(6));
    job.format = s(query.value(7));
    job.state = job_state_from_key(s(query.value(8)));
    job.attempts = query.value(9).toInt();
    job.started_ms = query.value(10).toLongLong();
    job.until_ms = query.value(11).toLongLong();
    job.reason = s(query.value(12));
    job.image_paths = images_from(s(query.value(13)));
    return job;
}

}  // namespace

GalleryOpenResult JobStore::open(const std::filesystem::path& database, std::chrono::milliseconds busy_timeout) {
    db_.set_busy_timeout(busy_timeout);
    open_result_ = db_.open(database, /*recover_damaged=*/false);
    if (is_open()) migrate_options();
    return open_result_;
}

void JobStore::migrate_options() {
    // Jobs kept by an earlier version hold their options in the queue's first form:
    // read once, written back in the one form.
    try {
        in_transaction("The queue's jobs could not be brought up to date", [](QSqlDatabase& db) {
            std::vector<std::pair<std::int64_t, std::string>> earlier;
            QSqlQuery rows = run(db, QStringLiteral("SELECT id, options FROM jobs WHERE options LIKE '%\"shape\"%'"), {});
            while (rows.next()) {
                const std::string text = s(rows.value(1));
                if (options_text_is_earlier_form(text)) earlier.emplace_back(rows.value(0).toLongLong(), text);
            }
            rows.finish();
            for (const auto& [id, text] : earlier) {
                run(db, QStringLiteral("UPDATE jobs SET options = ? WHERE id = ?"),
                    {q(options_to_text(options_from_text(text))), n(id)});
            }
        });
    } catch (const GalleryError& e) {
        // They are still read as they are.
        log_line(e.what());
    }
}

template <class Work>
void JobStore::in_transaction(const char* what, Work work) {
    if (!is_open()) {
        const std::string why = open_result_.message.empty() ? "the gallery database is not open" : open_result_.message;
        throw GalleryError(std::string(what) + ": " + why);
    }
    QSqlDatabase& db = db_.connection();
    try {
        run(db, QStringLiteral("BEGIN IMMEDIATE"), {});
    } catch (const GalleryError& e) {
        throw GalleryError(std::string(what) + ": " + e.what(), e.busy());
    }
    try {
        work(db);
        run(db, QStringLiteral("COMMIT"), {});
    } catch (const GalleryError& e) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw GalleryError(std::string(what) + ": " + e.what(), e.busy());
    }
}

std::vector<Job> JobStore::load(bool recover) {
    std::vector<Job> jobs;
    if (!db_.is_open()) return jobs;
    // Reading needs only the connection, but the recovery is a write and so needs is_open(), as
    // in_transaction() does.
    if (recover && is_open()) {
        in_transaction("The queue could not be read", [](QSqlDatabase& db) {
            // Attempts and images are left as they are, so a recovered job goes on after the
            // images it has.
            run(db, QStringLiteral("UPDATE jobs SET state = 'waiting', until_ms = 0, reason = '' "
                                   "WHERE state IN ('running', 'waiting_for_service')"),
                {});
        });
    }
    QSqlQuery query =
        run(db_.connection(), QStringLiteral("SELECT %1 FROM jobs ORDER BY position, id").arg(QLatin1String(kJobColumns)), {});
    while (query.next()) jobs.push_back(job_from(query));
    return jobs;
}

std::optional<Job> JobStore::find(std::int64_t id) {
    if (!db_.is_open()) return std::nullopt;
    QSqlQuery query =
        run(db_.connection(), QStringLiteral("SELECT %1 FROM jobs WHERE id = ?").arg(QLatin1String(kJobColumns)), {n(id)});
    if (!query.next()) return std::nullopt;
    return job_from(query);
}

void JobStore::add(std::vector<Job>& jobs) {
    in_transaction("The jobs could not be added to the queue", [&](QSqlDatabase& db) {
        QSqlQuery last = run(db, QStringLiteral("SELECT COALESCE(MAX(position), 0) FROM jobs"), {});
        std::int64_t position = last.next() ? last.value(0).toLongLong() : 0;
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral(
                "INSERT INTO jobs (position, prompt, service, options, domain, style, format, state) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, 'waiting')")))
            fail(insert);
        for (Job& job : jobs) {
            job.position = ++position;
            job.state = JobState::Waiting;
            insert.addBindValue(n(job.position));
            insert.addBindValue(q(job.prompt));
            insert.addBindValue(q(std::string(job.service.key())));
            insert.addBindValue(q(options_to_text(job.options)));
            insert.addBindValue(q(job.domain));
            insert.addBindValue(q(job.style));
            insert.addBindValue(q(job.format));
            if (!insert.exec()) fail(insert);
            job.id = insert.lastInsertId().toLongLong();
        }
    });
}

void JobStore::save_state(const Job& job) {
    in_transaction("The job's state could not be kept", [&](QSqlDatabase& db) {
        // Images and position are left out on purpose: the window's copy may be behind, and
        // writing it would undo what record_image() or set_positions() stored. A removed job
        // matches no row, which is not an error.
        run(db, QStringLiteral("UPDATE jobs SET state = ?, attempts = ?, started_ms = ?, until_ms = ?, reason = ? "
                               "WHERE id = ?"),
            {q(std::string(job_state_key(job.state))), job.attempts, n(job.started_ms), n(job.until_ms), q(job.reason),
             n(job.id)});
    });
}

GalleryRecord JobStore::record_image(std::int64_t job_id, GalleryRecord record, bool last) {
    in_transaction("The image could not be added to the gallery", [&](QSqlDatabase& db) {
        record.id = db_.add_in_transaction(record);
        QSqlQuery found = run(db, QStringLiteral("SELECT images FROM jobs WHERE id = ?"), {n(job_id)});
        // Returning here ends only the work, so the commit still follows.
        if (!found.next()) return;  // removed meanwhile: the image is still recorded
        std::vector<std::string> images = images_from(s(found.value(0)));
        images.push_back(record.path);
        found.finish();
        // SQLite evaluates both CASEs against the row as it was, so the second still sees
        // 'running' although the first sets 'done'. A job cancelled meanwhile gets the path but
        // stays cancelled.
        run(db, QStringLiteral("UPDATE jobs SET images = ?, state = CASE WHEN ? AND state = 'running' "
                               "THEN 'done' ELSE state END, reason = CASE WHEN ? AND state = 'running' THEN '' "
                               "ELSE reason END WHERE id = ?"),
            {q(nlohmann::json(images).dump()), last ? 1 : 0, last ? 1 : 0, n(job_id)});
    });
    // Comes after the commit, as SQLite cannot checkpoint inside an open write transaction.
    db_.checkpoint_if_due();
    return record;
}

void JobStore::remove(const std::vector<std::int64_t>& ids) {
    in_transaction("The jobs could not be removed", [&](QSqlDatabase& db) {
        for (const std::int64_t id : ids) run(db, QStringLiteral("DELETE FROM jobs WHERE id = ?"), {n(id)});
    });
}

void JobStore::set_positions(const std::vector<std::pair<std::int64_t, std::int64_t>>& id_positions) {
    // One transaction for all pairs: half a swap would leave two jobs with the same position.
    in_transaction("The queue's order could not be kept", [&](QSqlDatabase& db) {
        for (const auto& [id, position] : id_positions)
            run(db, QStringLiteral("UPDATE jobs SET position = ? WHERE id = ?"), {n(position), n(id)});
    });
}

QueueOwnership::QueueOwnership(const std::filesystem::path& database) {
    std::filesystem::path lock = database;
    // Appended to the whole name, so "a.db" gives "a.db.queue-lock" in the same folder.
    lock += ".queue-lock";
    std::error_code error;
    std::filesystem::create_directories(lock.parent_path(), error);  // on the first start, before the gallery
    // O_CLOEXEC keeps the descriptor from programs the app starts, which would otherwise hold the
    // lock after it exits.
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Does not wait: if another copy has the lock, fd_ goes back to -1. The system drops the lock
    // when its holder ends, even by a crash, so a leftover file blocks nobody.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

QueueOwnership::~QueueOwnership() {
    // Closing releases the lock; the file itself stays for the next start.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zorblax
