// The gallery with N synthetic records (N from the command line), offscreen: the time
// until the Gallery tab has painted its first screen of thumbnails from the shared
// cache, the time of each search keystroke, the time to record one image (and, apart,
// the log checkpoint the recorder runs after about every 64th image, once that image
// is already recorded, with the merge of the full-text index), and how much resident
// memory the tab adds. Prints one JSON line. bench/gallery_figures.sh runs it
// at 1,000, 10,000 and 100,000 records.
#include "gallery/gallery_database.h"
#include "gallery/thumbnail_cache.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kWords[] = {
    "dragon", "castle", "nebula", "molecule", "forest", "ocean", "city", "robot", "portrait", "garden",
    "mountain", "river", "galaxy", "crystal", "library", "cathedral", "desert", "glacier", "volcano", "market",
    "lighthouse", "orchid", "fossil", "circuit", "atom", "theorem", "map", "harbour", "storm", "meadow",
    "painted", "glowing", "ancient", "futuristic", "misty", "golden", "shattered", "quiet", "vivid", "tiny",
    "in", "of", "the", "with", "over", "under", "beside", "a", "an", "and"};

std::string sentence(std::mt19937& random, int words) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string text;
    for (int i = 0; i < words; ++i) text += (i ? " " : "") + std::string(kWords[pick(random)]);
    return text;
}

double ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::stoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    qputenv("ZORBLAX_DATA_DIR", QByteArray::fromStdString(base + "/data"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(base + "/cache"));
    std::mt19937 random(7);

    // The newest 64 records have real files with thumbnails in the cache; the rest name
    // files that are never shown on the first screen.
    constexpr int kWithFiles = 64;
    zorblax::ThumbnailCache cache(zorblax::ThumbnailCache::default_root());
    {
        zorblax::GalleryDatabase schema;
        if (!schema.open(zorblax::gallery_database_path()).usable()) return 1;
    }
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bulk"));
        db.setDatabaseName(QString::fromStdString(zorblax::gallery_database_path().string()));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("BEGIN"));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO images (created_ms, prompt, service, model, width, height, format, "
                                      "domain, style, prompt_type, path) VALUES (?, ?, ?, 'flux', 1024, 1024, 'png', ?, ?, "
                                      "'random', ?)"));
        const char* services[] = {"pollinations", "dalle", "huggingface"};
        QImage picture(512, 512, QImage::Format_RGB32);
        for (int i = 0; i < count; ++i) {
            std::string path = base + "/old/image-" + std::to_string(i) + ".png";
            if (i >= count - kWithFiles) {
                path = base + "/image-generator-custom@20260101_000000-" + std::to_string(i) + ".png";
                picture.fill(QColor::fromHsv(i * 29 % 360, 160, 220));
                picture.save(QString::fromStdString(path));
                cache.thumbnail(QString::fromStdString(path), zorblax::ThumbnailSize::Normal);
            }
            insert.addBindValue(QVariant::fromValue<qlonglong>(1700000000000LL + i * 60000LL));
            insert.addBindValue(QString::fromStdString(sentence(random, 45)));
            insert.addBindValue(QString::fromLatin1(services[i % 3]));
            insert.addBindValue(QString::fromStdString(sentence(random, 2)));
            insert.addBindValue(QString::fromStdString(sentence(random, 2)));
            insert.addBindValue(QString::fromStdString(path));
            insert.exec();
        }
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        insert.finish();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bulk"));
    QApplication::processEvents();
    const double rss_before = zorblax::bench::status_mib("VmRSS");

    // First screen: open the database, build the tab and paint it until every visible
    // tile shows its thumbnail.
    QElapsedTimer timer;
    timer.start();
    zorblax::GalleryDatabase db;
    db.open(zorblax::gallery_database_path());
    zorblax::GalleryPanel panel;
    zorblax::GalleryModel model(&db, cache, zorblax::ThumbnailSize::Normal);
    panel.set_model(&model);
    panel.resize(1000, 700);
    panel.show();
    auto first_screen_done = [&] {
        QListView* view = panel.view();
        int visible = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (!view->viewport()->rect().intersects(view->visualRect(index))) continue;
            ++visible;
            if (index.data(Qt::DecorationRole).value<QPixmap>().width() != 128) return false;
        }
        return visible > 0;
    };
    // Woken by each thumbnail as it arrives, so the time is not rounded to a poll interval.
    while (!first_screen_done() && timer.elapsed() < 30000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    panel.view()->viewport()->repaint();
    const double first_screen = ms(timer);
    int visible = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        visible += panel.view()->viewport()->rect().intersects(panel.view()->visualRect(model.index(row)));
    }

    // Each keystroke of three searches, typed one character at a time; the time until
    // the grid holds the new result and is painted.
    std::vector<double> keystrokes;
    std::string slowest_text;  // the search box's text after the slowest keystroke
    for (const char* search : {"dragon castle", "glowing neb", "atom \"quiet"}) {
        panel.search_box()->clear();
        for (const char* c = search; *c; ++c) {
            timer.restart();
            QTest::keyClick(panel.search_box(), *c);
            panel.view()->viewport()->repaint();
            keystrokes.push_back(ms(timer));
            if (keystrokes.back() >= *std::max_element(keystrokes.begin(), keystrokes.end())) {
                slowest_text = panel.search_box()->text().toStdString();
            }
        }
    }
    panel.search_box()->clear();

    // Recording one image: the write the recorder does on its own thread, then its
    // checkpoint, which runs after the image is recorded.
    std::vector<double> records;
    std::vector<double> checkpoints;
    for (int i = 0; i < 200; ++i) {
        zorblax::GalleryRecord record;
        record.created_ms = 1800000000000LL + i;
        record.prompt = sentence(random, 45);
        record.service = "pollinations";
        record.format = "png";
        record.path = base + "/new-" + std::to_string(i) + ".png";
        timer.restart();
        db.add(record);
        records.push_back(ms(timer));
        timer.restart();
        db.checkpoint_if_due();
        checkpoints.push_back(ms(timer));
    }
    QApplication::processEvents();
    const double rss_after = zorblax::bench::status_mib("VmRSS");
    QStringList every_keystroke;
    for (const double t : keystrokes) every_keystroke << QString::number(t, 'f', 1);

    std::printf("{\"records\": %d, \"first_screen_ms\": %.1f, \"visible_tiles\": %d, \"keystroke_median_ms\": %.2f, "
                "\"keystroke_max_ms\": %.2f, \"slowest_keystroke\": \"%s\", \"record_median_ms\": %.3f, \"record_max_ms\": %.3f, "
                "\"checkpoint_max_ms\": %.3f, \"rss_growth_mib\": %.1f, \"keystrokes_ms\": [%s]}\n",
                count, first_screen, visible, median(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()),
                QString::fromStdString(slowest_text).replace(QLatin1Char('"'), QStringLiteral("\\\"")).toUtf8().constData(),
                median(records), *std::max_element(records.begin(), records.end()),
                *std::max_element(checkpoints.begin(), checkpoints.end()), rss_after - rss_before, qPrintable(every_keystroke.join(',')));
    return 0;
}
