// Peak memory of opening a buyer's purchase order: the list of the file's
// 850s, then the fields of the order picked (the last), by the reading
// functions alone and by the real window (offscreen, its pick list and
// messages answered). Figures are printed, never asserted.
//
// Each case runs in a child process of its own, which reports its peak RSS
// (VmHWM). The limit beside each figure is measured in the same run: four
// times the file plus what the same kind of child opening the smallest
// order takes (the program, its libraries and what does not grow with the
// file).
#include "bench/BenchSupport.h"
#include "edi/EdiError.h"
#include "form/PurchaseOrder.h"
#include "form/frmKestrane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kChildFlag = "--open-child";
constexpr const char* kWindowFlag = "--open-in-window";
constexpr double kTimesFile = 4;

// Writes this process's peak RSS and whether the file was refused to report.
int ReportPeak(const std::string& report, bool refused)
{
    const long long peakKb = kestrane::bench::PeakResidentKb();
    std::FILE* out = std::fopen(report.c_str(), "w");
    if (!out)
        return 1;
    std::fprintf(out, "%lld %d\n", peakKb, refused ? 1 : 0);
    return std::fclose(out) == 0 && peakKb > 0 ? 0 : 1;
}

// Opens the order at path in the real window, offscreen, with settings and
// data in a folder of its own; picks the last order and closes every message.
int OpenInWindowChild(const std::string& path, const std::string& report, int argc, char** argv)
{
    const std::string home = std::filesystem::path(report).parent_path().string() + "/home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    (void)argc;
    kestrane::frmKestrane window;
    window.show();
    bool refused = false;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (auto* list = modal->findChild<QTreeView*>("lstPurchaseOrders")) {
            list->setCurrentIndex(list->model()->index(list->model()->rowCount() - 1, 0));
            static_cast<QDialog*>(modal)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            refused = refused || box->text().contains("unchanged");
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    });
    answer.start();
    window.OpenPurchaseOrder(QString::fromStdString(path));
    return ReportPeak(report, refused);
}

// Opens the order at path as the window does and picks the last one; its
// peak memory counts as well when the file is refused.
int OpenChild(const std::string& path, const std::string& report)
{
    std::size_t lines = 0;
    bool refused = false;
    try {
        const kestrane::PurchaseOrderFile file = kestrane::ListPurchaseOrders(path);
        if (file.orders.empty())
            throw edi::EdiError(path + " holds no purchase order");
        const kestrane::InvoiceFields invoice = kestrane::ReadPurchaseOrder(path, file, file.orders.size() - 1);
        lines = invoice.lines.size() + invoice.notTaken.size();
    } catch (const edi::EdiError& e) {
        std::fprintf(stderr, "refused: %s\n", e.what());
        refused = true;
    }
    benchmark::DoNotOptimize(lines);
    return ReportPeak(report, refused);
}

struct ChildRun {
    double peakBytes = 0;
    bool refused = false; // the file was refused with a message
};

// The peak RSS of a child opening path, in the window or by the reading
// functions alone; nothing when it failed.
std::optional<ChildRun> PeakOfChild(const std::string& path, bool inWindow)
{
    const std::string report = path + ".peak";
    if (!kestrane::bench::RunThisProgram({inWindow ? kWindowFlag : kChildFlag, path, report}))
        return std::nullopt;
    long long peakKb = -1;
    int refused = 0;
    if (std::FILE* in = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(in, "%lld %d", &peakKb, &refused) != 2)
            peakKb = -1;
        std::fclose(in);
    }
    std::error_code error;
    std::filesystem::remove(report, error);
    if (peakKb <= 0)
        return std::nullopt;
    return ChildRun{static_cast<double>(peakKb) * 1024, refused != 0};
}

std::string BenchFolder()
{
    const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/bench-out";
    std::filesystem::create_directories(folder);
    return folder;
}

// Under the 64 MiB that a purchase order file may have.
constexpr std::size_t kFileBytes = (std::size_t{64} << 20) - 4096;

const std::string kIsa = "ISA*00*          *00*          *ZZ*BUYERISA       *ZZ*SELLERISA      *971207*1200*U*00401*"
                         "000000101*0*T*>~\nGS*PO*BUYERDEPT*SELLERDEPT*19971207*1200*101*X*004010~\n";
const std::string kLine = "PO1*1*16*CA*12.34**UA*002840022222*VN*000111111~\nPID*F****CRUNCHY CHIPS LSS~\n";

// An 850 around body, which holds segments segments and lines PO1 lines.
std::string Set(std::size_t control, const std::string& body, std::size_t segments, std::size_t lines = 1)
{
    char number[16];
    std::snprintf(number, sizeof number, "%09zu", control % 1000000000);
    return std::string("ST*850*") + number + "~\nBEG*00*SA*PO" + number + "**19971207~\n" + body + "CTT*"
           + std::to_string(lines) + "~\nSE*" + std::to_string(segments + 4) + "*" + number + "~\n";
}

std::string Trailer(std::size_t sets)
{
    return "GE*" + std::to_string(sets) + "*101~\nIEA*1*000000101~\n";
}

// One order whose one header segment is nothing but element separators.
std::string OneSegmentOfSeparators()
{
    std::string filler = "N9";
    const std::string tail = kLine + "CTT*1~\nSE*7*000000001~\n" + Trailer(1);
    const std::string head = kIsa + "ST*850*000000001~\nBEG*00*SA*PO1**19971207~\n";
    filler.append(kFileBytes - head.size() - tail.size() - 4, '*');
    return head + filler + "~\n" + tail;
}

// One order whose header holds nothing but N1 loops, 42 MB of them.
std::string ManyPartyLoops()
{
    const std::string loop = "N1*ZZ*SOME PARTY NAME*9*123456789~\nN3*1 MAIN STREET~\nN4*CITY*ST*12345~\n";
    std::string body;
    std::size_t segments = 0;
    while (body.size() + loop.size() <= 42000000) {
        body += loop;
        segments += 3;
    }
    body += kLine;
    return kIsa + Set(1, body, segments + 2) + Trailer(1);
}

// One order of short lines, all beyond the grid's eight (or, bare, without
// a product id), none following the one before: no range names them.
std::string ShortLines(const std::string& line)
{
    std::string body;
    std::size_t segments = 0;
    while (body.size() + line.size() <= kFileBytes - 1024) {
        body += line;
        ++segments;
    }
    return kIsa + Set(1, body, segments, segments) + Trailer(1);
}

std::string ManyLines()
{
    return ShortLines("PO1*9*1*EA*1**VN*A~\n");
}

std::string ManyBareLines()
{
    return ShortLines("PO1~\n");
}

// 400,000 small orders in one file.
std::string ManyOrders()
{
    std::string text = kIsa;
    constexpr std::size_t kOrders = 400000;
    for (std::size_t i = 1; i <= kOrders; ++i)
        text += Set(i, "N1*ST*STORE*9*1223334445~\nPO1*1*1*EA*1**VN*A~\n", 2);
    return text + Trailer(kOrders);
}

void BM_PeakMemoryToOpen(benchmark::State& state, std::string (*make)(), bool inWindow)
{
    const std::string folder = BenchFolder();
    const std::string path = folder + "/order.x12";
    const std::string smallest = folder + "/smallest.x12";
    {
        const std::string text = make();
        std::ofstream(path, std::ios::binary) << text;
        std::ofstream(smallest, std::ios::binary) << kIsa << Set(1, kLine, 2) << Trailer(1);
    }
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    std::optional<ChildRun> fixed, peak;
    for (auto _ : state) {
        fixed = PeakOfChild(smallest, inWindow);
        peak = PeakOfChild(path, inWindow);
    }
    std::error_code error;
    std::filesystem::remove(path, error);
    std::filesystem::remove(smallest, error);
    if (!fixed || !peak || fixed->refused) {
        state.SkipWithError("the child process failed");
        return;
    }
    const double limit = kTimesFile * fileBytes + fixed->peakBytes;
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["peak_MB"] = peak->peakBytes / 1e6;
    state.counters["limit_MB"] = limit / 1e6;
    state.counters["fixed_MB"] = fixed->peakBytes / 1e6;
    state.counters["peak_x_limit"] = peak->peakBytes / limit;
    state.SetLabel(std::string(inWindow ? "in the window, " : "read alone, ")
                   + (peak->refused ? "refused with a message; " : "opened; ")
                   + "limit = 4 x file + the same child opening the smallest order; goal peak_x_limit <= 1");
}

BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, one_segment_of_separators_read, OneSegmentOfSeparators, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, one_segment_of_separators_window, OneSegmentOfSeparators, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, party_loops_42MB_read, ManyPartyLoops, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, party_loops_42MB_window, ManyPartyLoops, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, lines_not_taken_64MiB_read, ManyLines, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, lines_not_taken_64MiB_window, ManyLines, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, bare_lines_64MiB_read, ManyBareLines, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, bare_lines_64MiB_window, ManyBareLines, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, orders_400000_read, ManyOrders, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemoryToOpen, orders_400000_window, ManyOrders, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return OpenChild(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], kWindowFlag) == 0)
        return OpenInWindowChild(argv[2], argv[3], argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
