// Reformatting a large action document the way the code view's Format does (decode, order the
// task keys, write sorted and indented), against `jq -S .` on the same file in the same run.
//
//   bench_reformat [megabytes=10] [runs=5]
//
// Writes its own input (a deterministic action document of the requested size) into a fresh
// temporary folder, times each side `runs` times and prints the median of each and the ratio.

#include "platform/json/Json.h"
#include "platform/process/Signals.h"
#include "workspace/ARAction.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An action document of about `bytes` bytes: items with vertices and attributes, and tasks whose
// keys need the task order, written unsorted like a hand-edited file.
std::string makeDocument(std::size_t bytes) {
    // The fixed seed makes each run of the program write the same coordinates, so a given size
    // always yields the same document.
    std::mt19937 random(42);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["$schema"] = "https://example.com/ar/schemas/action.json";
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
    // Item i takes the pair at i % 6, so the six type and subtype pairs repeat in turn.
    static const char *types[][2] = {{"Geometry", "Box"}, {"Text", "Label"}, {"Route", "Path"},
                                     {"Spot", "Info"},    {"Zone", "Floor"}, {"Picture", "Image"}};
    std::size_t approx = 0;
    // The loop stops once the estimate reaches the requested size: at 720 bytes an item, 10 MB
    // gives 13,889 items, and the real file size only roughly matches.
    for (int i = 0; approx < bytes; ++i) {
        const auto *type = types[i % 6];
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["id"] = "item" + std::to_string(i);
        item["type"] = type[0];
        item["subtype"] = type[1];
        item["name"] = "Item number " + std::to_string(i) + " / Grüße";
        nlohmann::ordered_json vertices = nlohmann::ordered_json::array();
        // Each item gets 2 to 5 vertices, cycling with i % 4.
        for (int v = 0; v < 2 + i % 4; ++v)
            vertices.push_back({vv::json::fromFloat(coordinate(random)), 0,
                                vv::json::fromFloat(coordinate(random))});
        item["vertices"] = std::move(vertices);
        item["attributes"] = "color: #ff8800; wxdxh: 1.2x0.6x2.0; billboard: 1";
        if (i % 3 == 0)
            item["asset"] = "$SERVER/img/picture" + std::to_string(i) + ".png";
        // The i > 0 check keeps item 0 from naming a nonexistent "item-1" child.
        if (i % 7 == 0 && i > 0)
            item["children"] = "item" + std::to_string(i - 1);
        item["isLocked"] = i % 5 == 0;
        items.push_back(std::move(item));

        // ordered_json keeps insertion order, so these keys are written in this unsorted order and
        // the reformat has real ordering work to do.
        nlohmann::ordered_json task = nlohmann::ordered_json::object();
        task["text"] = "Look at item " + std::to_string(i);
        task["do"] = i % 2 ? "add" : "say";
        task["id"] = "item" + std::to_string(i);
        task["if"] = "distance < " + std::to_string(i % 10);
        task["on"] = "tap";
        task["ahead"] = "0 0 -1.5";
        tasks.push_back(std::move(task));
        approx += 720; // written bytes per item and task, roughly
    }
    doc["items"] = std::move(items);
    doc["tasks"] = std::move(tasks);
    return vv::json::write(doc, vv::json::Style::Pretty);
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Takes its vector by value so sorting leaves the caller's samples alone; with an even count it
// returns the upper middle value, e.g. index 2 of 4 runs.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string readAll(const std::string &path) {
    // Opening at the end lets tellg report the file size, which sizes the buffer before seeking
    // back to the start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 10;
    // A runs argument below 1 is raised to 1, which keeps median from ever getting an empty
    // vector.
    int runs = argc > 2 ? std::max(1, std::stoi(argv[2])) : 5;

    QString jq = QStandardPaths::findExecutable("jq");
    if (jq.isEmpty()) {
        std::fprintf(stderr, "bench_reformat: jq is not installed (scripts/setup installs it)\n");
        return 1;
    }
    // The folder and the file written into it are removed when dir goes out of scope at the end of
    // main.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::string path = dir.filePath("action.json").toStdString();
    {
        std::string text = makeDocument(megabytes * 1000 * 1000);
        std::ofstream(path, std::ios::binary) << text;
        std::printf("input: %s, %.1f MB\n", path.c_str(), text.size() / 1e6);
    }

    std::vector<double> ours, theirs;
    std::size_t written = 0;
    for (int run = 0; run < runs; ++run) {
        // Our time covers reading the file, decoding, ordering and writing, matching what jq does
        // from its own file read.
        auto start = Clock::now();
        std::string text = readAll(path);
        std::string formatted = vv::ARAction::decode(text).formatted();
        ours.push_back(seconds(Clock::now() - start));
        // Only the last run's output size is kept; it is the same each run and is printed in the
        // report.
        written = formatted.size();

        QProcess process;
        // jq's output goes to the null device so its time holds no terminal or pipe writing; ours
        // stays in memory.
        process.setStandardOutputFile(QProcess::nullDevice());
        start = Clock::now();
        process.start(jq, {"-S", ".", QString::fromStdString(path)});
        // A timeout of -1 waits for jq however long it takes.
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            std::fprintf(stderr, "bench_reformat: jq failed\n");
            return 1;
        }
        theirs.push_back(seconds(Clock::now() - start));
    }
    double a = median(ours), b = median(theirs);
    std::printf("reformat (read, decode, order, write; %.1f MB out): %8.1f ms (median of %d)\n",
                written / 1e6, a * 1000, runs);
    std::printf("jq -S . (same file, output discarded):             %8.1f ms (median of %d)\n",
                b * 1000, runs);
    // Above 1 means jq is slower: 600 ms for jq against 200 ms here prints 3.00x.
    std::printf("ratio jq / reformat: %.2fx (goal: at least 3x)\n", b / a);
    return 0;
}
