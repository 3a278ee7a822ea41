/*
 * Gives gallery tests a throwaway home folder, a raw SQL view of the gallery file and a filled-in
 * record to store. The base fixture points the environment at its temporary folder, so paths
 * looked up afterwards land inside it. PlainSql reads the database over a separate SQLite
 * connection, which lets a test check stored rows without relying on the gallery classes.
 */
#pragma once

#include "gallery/gallery_record.h"
#include "support/core/scoped_env.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zorblax::test {

/** A temporary home for the gallery: data, cache and config folders all inside it. */
class GalleryTestBase : public ::testing::Test {
protected:
    // Set in the constructor rather than in SetUp, because members of a derived fixture are
    // initialised straight after it and may already look up these folders.
    GalleryTestBase() {
        const std::string base = dir_.path().toStdString();
        env_.set("ZORBLAX_DATA_DIR", base + "/data");
        env_.set("XDG_DATA_HOME", base + "/xdg-data");
        env_.set("XDG_CACHE_HOME", base + "/cache");
        env_.set("XDG_CONFIG_HOME", base + "/config");
    }
    std::filesystem::path root() const { return dir_.path().toStdString(); }
    std::filesystem::path database_file() const { return root() / "data" / "gallery.db"; }

    // Declared before env_, so the folder outlives it and is deleted last.
    QTemporaryDir dir_;
    ScopedEnv env_;
};

/** Plain SQL on the gallery file through a connection of its own. */
class PlainSql {
public:
    // Qt keeps connections in a process-wide table by name, and adding a name twice replaces the
    // first connection; the counter gives simultaneous objects different names.
    explicit PlainSql(const std::filesystem::path& file)
        : name_(QStringLiteral("plain-sql-%1").arg(counter()++)) {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(QString::fromStdString(file.string()));
        // Waits up to five seconds for another writer's lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
    }
    // The inner braces end the temporary handle before removeDatabase, which warns if a handle to
    // the connection is still alive.
    ~PlainSql() {
        { QSqlDatabase::database(name_).close(); }
        QSqlDatabase::removeDatabase(name_);
    }
    /** Every row of the query, each as its column values. */
    std::vector<QVariantList> rows(const QString& sql, const QVariantList& values = {}) {
        std::vector<QVariantList> out;
        QSqlQuery query(QSqlDatabase::database(name_));
        query.prepare(sql);
        for (const QVariant& v : values) query.addBindValue(v);
        // A failing query marks the test as failed but does not stop it; the caller carries on
        // with an empty result.
        if (!query.exec()) {
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            return out;
        }
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i) row.push_back(query.value(i));
            out.push_back(row);
        }
        return out;
    }
    /** The first column of the first row. */
    QVariant value(const QString& sql, const QVariantList& values = {}) {
        const auto result = rows(sql, values);
        // With no row this is an invalid QVariant, so toInt() gives 0 and toString() an empty
        // string.
        return result.empty() || result.front().empty() ? QVariant() : result.front().front();
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    QString name_;
};

// The id is left at its default; path and prompt are what callers vary.
inline GalleryRecord sample_record(const std::string& path, const std::string& prompt = "a red dragon over a castle") {
    GalleryRecord r;
    r.created_ms = 1765000000000;
    r.prompt = prompt;
    r.service = "pollinations";
    r.model = "flux";
    r.seed = 42;
    r.width = 1024;
    r.height = 768;
    r.format = "png";
    r.domain = "Natural Sciences > Astronomy";
    r.style = "Watercolor painting";
    r.prompt_type = "random";
    r.zorblax_run = false;
    r.service_time_ms = 1234;
    r.path = path;
    return r;
}

}  // namespace zorblax::test
