// The gallery with N synthetic records (N from the command line), offscreen: the time
// until the Gallery tab, opened in a window that is already up, has painted its first
// screen of thumbnails from the shared cache (every visible tile holds its thumbnail),
// the time of each search keystroke, the time until the next page of rows has joined
// the grid as it scrolls, the time to record one image (and, apart,
// the log checkpoint the recorder runs after about every 64th image, once that image
// is already recorded, with the merge of the full-text index), and how much resident
// memory the tab adds. Prints one JSON line. bench/gallery_figures.sh runs it
// at 1,000, 10,000, 100,000 and 1,000,000 records.
//
// The records carry every field the app keeps (sizes of every listed shape, seeds,
// negative prompts, quality, DALL-E's revised prompts, alt texts and captions). Filling
// a million of them takes minutes, so the filled database is kept beside this program
// (gallery_probe_cache/, inside the build folder) and copied for each run; a cached file
// from an older schema is brought up to date once, and the time that took is printed
// as migration_ms. --fresh fills it again.
#include "gallery/gallery_database.h"
#include "gallery/thumbnail_cache.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"

#include "bench_support.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QListView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
    for (int i = 0; i < words; ++i) {
        if (i) text += ' ';
        text += kWords[pick(random)];
    }
    return text;
}

struct Size {
    int width;
    int height;
    int weight;  // in 100
};
// Mostly square, as the app makes by default; every listed shape is present.
constexpr Size kSizes[] = {{1024, 1024, 55}, {1792, 1024, 15}, {1024, 1792, 10}, {1152, 864, 5},
                           {864, 1152, 5},   {1216, 832, 5},   {832, 1216, 5}};

// Bump when the records the probe writes change: the cached database is filled again.
constexpr int kFillVersion = 1;

/** Fills the gallery file `file` with `count` records; the newest kWithFiles name real
 *  files in `files`. One transaction, one prepared statement, no journal. */
void fill(const std::filesystem::path& file, const std::filesystem::path& files, int count, int with_files) {
    {
        zorblax::GalleryDatabase schema;
        if (!schema.open(file).usable()) std::exit(1);
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> percent(0, 99);
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bulk"));
    db.setDatabaseName(QString::fromStdString(file.string()));
    db.open();
    for (const char* pragma : {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", "PRAGMA cache_size=-262144",
                               "BEGIN"}) {
        QSqlQuery(db).exec(QString::fromLatin1(pragma));
    }
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO images (created_ms, prompt, service, model, seed, width, height, format, "
                                  "domain, style, prompt_type, zorblax_run, service_time_ms, path, revised_prompt, "
                                  "alt_text, caption, negative_prompt, quality, shape) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, 'png', ?, ?, 'random', ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const char* services[] = {"pollinations", "dalle", "huggingface"};
    const char* models[] = {"flux", "dall-e-3", "stable-diffusion-xl"};
    QImage picture(512, 512, QImage::Format_RGB32);
    std::filesystem::create_directories(files);
    for (int i = 0; i < count; ++i) {
        std::string path = "/nowhere/old/image-" + std::to_string(i) + ".png";
        if (i >= count - with_files) {
            path = (files / ("image-generator-custom@20260101_000000-" + std::to_string(i) + ".png")).string();
            picture.fill(QColor::fromHsv(i * 29 % 360, 160, 220));
            picture.save(QString::fromStdString(path));
        }
        const int service = i % 3;
        int pick = percent(random);
        Size size = kSizes[0];
        for (const Size& s : kSizes) {
            size = s;
            if ((pick -= s.weight) < 0) break;
        }
        const bool described = percent(random) < 20;
        insert.addBindValue(QVariant::fromValue<qlonglong>(1700000000000LL + i * 60000LL));
        insert.addBindValue(QString::fromStdString(sentence(random, 45)));
        insert.addBindValue(QString::fromLatin1(services[service]));
        insert.addBindValue(QString::fromLatin1(models[service]));
        insert.addBindValue(service == 1 ? QVariant(QMetaType(QMetaType::LongLong))
                                         : QVariant::fromValue<qlonglong>(1 + percent(random) * 97));
        insert.addBindValue(size.width);
        insert.addBindValue(size.height);
        insert.addBindValue(QString::fromStdString(sentence(random, 2)));
        insert.addBindValue(QString::fromStdString(sentence(random, 2)));
        insert.addBindValue(percent(random) < 10 ? 1 : 0);
        insert.addBindValue(2000 + percent(random) * 100);
        insert.addBindValue(QString::fromStdString(path));
        insert.addBindValue(service == 1 ? QString::fromStdString(sentence(random, 45)) : QStringLiteral(""));
        insert.addBindValue(described ? QString::fromStdString(sentence(random, 15)) : QStringLiteral(""));
        insert.addBindValue(described ? QString::fromStdString(sentence(random, 25)) : QStringLiteral(""));
        insert.addBindValue(service != 1 && percent(random) < 30 ? QString::fromStdString(sentence(random, 4)) : QStringLiteral(""));
        insert.addBindValue(service == 1 ? QStringLiteral("standard") : QStringLiteral(""));
        insert.addBindValue(QString::fromStdString(zorblax::shape_key_for(size.width, size.height)));
        if (!insert.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(insert.lastError().text()));
            std::exit(1);
        }
    }
    insert.finish();
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    // The recorder merges the full-text index a bounded step at a time as images come
    // in; a gallery that grew to this size one image at a time has been merged so.
    for (;;) {
        QSqlQuery changes(db);
        changes.exec(QStringLiteral("SELECT total_changes()"));
        changes.next();
        const qlonglong before = changes.value(0).toLongLong();
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO images_text(images_text, rank) VALUES ('merge', 2000)"));
        changes.exec(QStringLiteral("SELECT total_changes()"));
        changes.next();
        if (changes.value(0).toLongLong() - before < 2) break;
    }
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bulk"));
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
    int count = 1000;
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--fresh") fresh = true;
        else count = std::stoi(argv[i]);
    }
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    qputenv("ZORBLAX_DATA_DIR", QByteArray::fromStdString(base + "/data"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(base + "/cache"));
    std::mt19937 random(7);

    // The newest 64 records have real files with thumbnails in the cache; the rest name
    // files that are never shown on the first screen.
    constexpr int kWithFiles = 64;
    const std::filesystem::path kept = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
                                       "gallery_probe_cache" /
                                       ("fill" + std::to_string(kFillVersion) + "-" + std::to_string(count));
    const std::filesystem::path kept_db = kept / "gallery.db";
    if (fresh || !std::filesystem::exists(kept_db)) {
        std::filesystem::remove_all(kept);
        const std::filesystem::path filling = kept / "filling.db";
        fill(filling, kept / "files", count, kWithFiles);
        std::filesystem::rename(filling, kept_db);
    }
    // A cached file of an older schema is migrated in place, once.
    double migration = 0;
    {
        QElapsedTimer timer;
        timer.start();
        zorblax::GalleryDatabase cached;
        if (!cached.open(kept_db, false).usable()) return 1;
        migration = ms(timer);
    }
    std::filesystem::create_directories(base + "/data");
    std::filesystem::copy_file(kept_db, zorblax::gallery_database_path());
    {
        // On disk, as a gallery kept for a while is: otherwise the first checkpoint
        // waits for the whole copy to be written out.
        QFile copy(QString::fromStdString(zorblax::gallery_database_path().string()));
        if (copy.open(QIODevice::ReadWrite)) ::fsync(copy.handle());
    }
    zorblax::ThumbnailCache cache(zorblax::ThumbnailCache::default_root());
    for (const auto& entry : std::filesystem::directory_iterator(kept / "files")) {
        cache.thumbnail(entry.path(), zorblax::ThumbnailSize::Normal);
    }
    // The window the tab lives in is up before the tab is opened: Qt's style, fonts and
    // painting are ready. A window of the same kinds of widgets stands for it.
    QWidget window;
    {
        auto* layout = new QVBoxLayout(&window);
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        auto* list = new QListView;
        list->setViewMode(QListView::IconMode);
        auto* items = new QStringListModel(QStringList{QStringLiteral("a prompt"), QStringLiteral("another")}, list);
        list->setModel(items);
        layout->addWidget(new QLineEdit(QStringLiteral("a prompt")));
        layout->addWidget(combo);
        layout->addWidget(new QPushButton(QStringLiteral("Generate")));
        layout->addWidget(new QLabel(QStringLiteral("Ready")));
        layout->addWidget(list);
        window.resize(400, 300);
        window.show();
        for (int i = 0; i < 3; ++i) {
            window.repaint();
            QApplication::processEvents();
        }
    }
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
            index.data(Qt::DecorationRole);  // asks for the thumbnail, as painting does
            if (!model.has_thumbnail(model.record_at(row)->id)) return false;
        }
        return visible > 0;
    };
    // Until the grid holds the result of what the search box and filters say (the
    // search runs on a worker; the window's thread only waits here, in the probe).
    auto settle = [&] {
        while (model.searching()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    // Woken by each thumbnail as it arrives, so the time is not rounded to a poll interval.
    while (!first_screen_done() && timer.elapsed() < 30000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    panel.view()->viewport()->repaint();
    const double first_screen = ms(timer);
    int visible = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        visible += panel.view()->viewport()->rect().intersects(panel.view()->visualRect(model.index(row)));
    }

    // Each keystroke of five searches, typed one character at a time; the time until
    // the grid holds the new result and is painted, and apart, how long the keystroke
    // itself held the window's thread. The last two type under a shape
    // filter, and the last under a rare shape and one service (few matches to find).
    struct Search {
        const char* text;
        const char* service;
        const char* shape;
    };
    const Search searches[] = {{"dragon castle", "", ""},
                               {"glowing neb", "", ""},
                               {"atom \"quiet", "", ""},
                               {"misty lighthouse", "", "portrait"},
                               {"ancient harbour", "dalle", "3:2"}};
    std::vector<double> keystrokes;
    std::vector<double> blocked;  // how long each keystroke held the window's thread
    std::string slowest_text;  // the search box's text after the slowest keystroke
    for (const Search& search : searches) {
        panel.search_box()->clear();
        panel.service_filter()->setCurrentIndex(panel.service_filter()->findData(QString::fromLatin1(search.service)));
        panel.shape_filter()->setCurrentIndex(panel.shape_filter()->findData(QString::fromLatin1(search.shape)));
        settle();
        for (const char* c = search.text; *c; ++c) {
            timer.restart();
            QTest::keyClick(panel.search_box(), *c);
            blocked.push_back(ms(timer));
            settle();
            panel.view()->viewport()->repaint();
            keystrokes.push_back(ms(timer));
            if (keystrokes.back() >= *std::max_element(keystrokes.begin(), keystrokes.end())) {
                slowest_text = panel.search_box()->text().toStdString();
                if (*search.shape) slowest_text.append(" [").append(search.shape).append("]");
            }
        }
    }
    // Scrolling: the next pages (200 rows each) under the last search and with no search,
    // read on the worker; apart, how long asking for a page held the window's thread.
    std::vector<double> scroll_pages;
    std::vector<double> scroll_blocked;
    auto scroll = [&] {
        for (int page = 0; page < 3 && model.canFetchMore({}); ++page) {
            timer.restart();
            model.fetchMore({});
            scroll_blocked.push_back(ms(timer));
            while (model.fetching() && timer.elapsed() < 30000) {
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            scroll_pages.push_back(ms(timer));
        }
    };
    scroll();
    panel.service_filter()->setCurrentIndex(0);
    panel.shape_filter()->setCurrentIndex(0);
    panel.search_box()->clear();
    settle();
    scroll();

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

    std::printf("{\"records\": %d, \"migration_ms\": %.0f, \"first_screen_ms\": %.1f, \"visible_tiles\": %d, \"keystroke_median_ms\": %.2f, "
                "\"keystroke_max_ms\": %.2f, \"keystroke_blocking_max_ms\": %.2f, \"slowest_keystroke\": \"%s\", \"record_median_ms\": %.3f, \"record_max_ms\": %.3f, "
                "\"checkpoint_max_ms\": %.3f, \"scroll_page_max_ms\": %.2f, \"scroll_blocking_max_ms\": %.2f, \"rss_growth_mib\": %.1f, \"keystrokes_ms\": [%s]}\n",
                count, migration, first_screen, visible, median(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()),
                *std::max_element(blocked.begin(), blocked.end()),
                QString::fromStdString(slowest_text).replace(QLatin1Char('"'), QStringLiteral("\\\"")).toUtf8().constData(),
                median(records), *std::max_element(records.begin(), records.end()),
                *std::max_element(checkpoints.begin(), checkpoints.end()),
                *std::max_element(scroll_pages.begin(), scroll_pages.end()),
                *std::max_element(scroll_blocked.begin(), scroll_blocked.end()), rss_after - rss_before, qPrintable(every_keystroke.join(',')));
    return 0;
}
