// What writing the parameters costs per save: adding the text to an encoded
// 1024x1024 PNG (an iTXt chunk) and JPEG (EXIF and XMP through Exiv2), beside
// the encoding itself, which every save pays anyway.
// Run: build/bench/bench/metadata_bench
#include "imageio/image.h"
#include "imageio/image_metadata.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>

namespace {

zorblax::ImageStory parameters() {
    zorblax::ImageStory p;
    p.prompt = "A luminous cathedral of fractal coral, drawn as a Renaissance study: ink, sepia wash, "
               "\"golden ratio\" annotations, soft morning light, 50 words or so of a typical prompt";
    p.service = "pollinations";
    p.model = "flux";
    p.seed = 4242;
    p.width = 1024;
    p.height = 1024;
    p.domain = "Natural Sciences - Marine Biology";
    p.style = "Renaissance: classical, balanced, detailed";
    p.prompt_type = "positive";
    p.zorblax_run = true;
    p.generator = zorblax::generator_name();
    return p;
}

zorblax::ImageFileFormat format_of(const benchmark::State& state) {
    return state.range(0) == 0 ? zorblax::ImageFileFormat::Png : zorblax::ImageFileFormat::Jpeg;
}

void BM_EmbedParameters(benchmark::State& state) {
    const std::string encoded = zorblax::encode_image(zorblax::bench::make_test_picture(), format_of(state));
    const auto p = parameters();
    for (auto _ : state) benchmark::DoNotOptimize(zorblax::embed_parameters(encoded, format_of(state), p));
}

void BM_EncodeImage(benchmark::State& state) {
    const QImage image = zorblax::bench::make_test_picture();
    for (auto _ : state) benchmark::DoNotOptimize(zorblax::encode_image(image, format_of(state)));
}

}  // namespace

// 0: PNG, 1: JPEG.
BENCHMARK(BM_EmbedParameters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
