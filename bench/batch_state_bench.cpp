// What keeping a batch's progress costs per saved image, after 100 and after 10,000
// images: the batch's journal (a line appended per image) against a peer that rewrites
// the whole state in one piece after every image, as the batch did before.
// Run: build/test/bench/batch_state_bench --benchmark_min_time=1
#include "cli/batch_state.h"
#include "imageio/image.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <map>
#include <set>
#include <string>

namespace {

std::string image_path(const QTemporaryDir& folder, int i) {
    return folder.filePath(QStringLiteral("image-generator-custom@20270105_120000-%1.png").arg(i)).toStdString();
}

void BM_JournalKeepsAnImage(benchmark::State& state) {
    QTemporaryDir folder;
    zorblax::cli::BatchState batch("prompts.txt", "the prompts", folder.path().toStdString());
    batch.start();
    const int before = static_cast<int>(state.range(0));
    for (int i = 0; i < before; ++i) batch.mark_done(i, 0, image_path(folder, i));
    int next = before;
    for (auto _ : state) {
        batch.mark_done(next, 0, image_path(folder, next));
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
}

/** The state rewritten whole (a temporary file renamed) after every image. */
void BM_RewriteKeepsAnImage(benchmark::State& state) {
    QTemporaryDir folder;
    const std::string file = folder.filePath(QStringLiteral(".state.json")).toStdString();
    std::map<int, std::set<int>> done;
    const int before = static_cast<int>(state.range(0));
    for (int i = 0; i < before; ++i) done[i].insert(0);
    int next = before;
    for (auto _ : state) {
        done[next++].insert(0);
        nlohmann::json jobs = nlohmann::json::object();
        for (const auto& [job, images] : done) jobs[std::to_string(job)] = nlohmann::json{{"done", images}};
        const nlohmann::json whole{{"file", "/home/me/prompts.txt"}, {"fingerprint", std::string(64, 'f')}, {"jobs", jobs}};
        zorblax::write_file_atomically(whole.dump(), file);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_JournalKeepsAnImage)->Arg(100)->Arg(10000)->Iterations(500);
BENCHMARK(BM_RewriteKeepsAnImage)->Arg(100)->Arg(10000)->Iterations(500);
BENCHMARK_MAIN();
