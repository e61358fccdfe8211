// The model catalogue: loading it from the built-in tree (once per process), and building the
// "/models" document from it (on every request), with the document's size plain and deflated.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "models/builtin.h"

namespace tirn::models {
namespace {

void BM_ModelsLoad(benchmark::State& state) {
  for (auto _ : state) {
    Catalogue cat = Catalogue::Load(BuiltinModelFiles(), kBuiltinRoot);
    benchmark::DoNotOptimize(cat);
  }
}
BENCHMARK(BM_ModelsLoad)->Unit(benchmark::kMicrosecond);

std::size_t deflatedSize(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
            Z_DEFAULT_COMPRESSION);
  return size;
}

void BM_ModelsDocument(benchmark::State& state) {
  const Catalogue& cat = BuiltinCatalogue();
  std::size_t bytes = 0;
  std::string last;
  for (auto _ : state) {
    DocumentResult doc = cat.JSON();
    bytes = doc.body.size();
    benchmark::DoNotOptimize(doc);
    last = std::move(doc.body);
  }
  state.counters["doc_bytes"] = static_cast<double>(bytes);
  state.counters["deflated_bytes"] = static_cast<double>(deflatedSize(last));
}
BENCHMARK(BM_ModelsDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tirn::models
