// What the clerk waits for: one keystroke in txtQty(5) through the whole
// recompute (the row, then txtTotal written nine times), and the start of
// the program until its window is shown, side by side with a program that
// shows one empty window of the same size; and the wait from pressing
// Generate to the "Done" box.
//
// The start-up figures spawn this executable again as a child that creates
// its QApplication, shows the window and reports through a pipe, so both
// sides pay the same process start, library loading and platform set-up.
#include "bench/BenchSupport.h"
#include "form/AppFont.h"
#include "form/frmKestrane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using kestrane::frmKestrane;

constexpr std::string_view kChildFlag = "--show-window";

// Shows the widget and returns once the window system has exposed it and
// the first paint has been handled.
void ShowAndWait(QWidget& widget)
{
    widget.show();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::unique_ptr<QWidget> MakeWindow(std::string_view kind)
{
    if (kind == "kestrane")
        return std::make_unique<frmKestrane>();
    auto empty = std::make_unique<QWidget>();
    empty->resize(703, 705);
    // One caption: the cost of the first text drawn, which any form pays.
    if (kind == "label")
        new QLabel(QStringLiteral("PO Number:"), empty.get());
    return empty;
}

// The child side of the start-up figures: a whole program start.
int RunChild(std::string_view kind, int reportFd, int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Both sides load the program's font, so the ratio compares the window alone.
    QApplication::setFont(kestrane::ApplicationFont());
    auto window = MakeWindow(kind);
    ShowAndWait(*window);
    const char shown = 'x';
    return write(reportFd, &shown, 1) == 1 ? 0 : 1;
}

// Spawns this program as a child that shows `kind`, and returns the time
// from the spawn to the child's report that its window is shown.
double SecondsToWindowShown(const char* kind)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const std::string fd = std::to_string(fds[1]);
    std::string flag(kChildFlag);
    char* args[] = {const_cast<char*>("window_bench"), flag.data(), const_cast<char*>(kind),
                    const_cast<char*>(fd.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ);
    close(fds[1]);
    char shown = 0;
    const bool reported = spawned == 0 && read(fds[0], &shown, 1) == 1;
    const auto end = std::chrono::steady_clock::now();
    close(fds[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(child, &status, 0);
    if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

void StartToShown(benchmark::State& state, const char* kind)
{
    for (auto _ : state) {
        const double seconds = SecondsToWindowShown(kind);
        if (seconds < 0) {
            state.SkipWithError("the child program did not show its window");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_StartToShown_Kestrane(benchmark::State& state)
{
    StartToShown(state, "kestrane");
}
void BM_StartToShown_EmptyWindow(benchmark::State& state)
{
    StartToShown(state, "empty");
}
void BM_StartToShown_OneLabel(benchmark::State& state)
{
    StartToShown(state, "label");
}
BENCHMARK(BM_StartToShown_Kestrane)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_StartToShown_EmptyWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_StartToShown_OneLabel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The same inside one running application: building and showing the
// window alone, without the process and QApplication start.
void ConstructAndShow(benchmark::State& state, const char* kind)
{
    for (auto _ : state) {
        auto window = MakeWindow(kind);
        ShowAndWait(*window);
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_ConstructAndShow_Kestrane(benchmark::State& state)
{
    ConstructAndShow(state, "kestrane");
}
void BM_ConstructAndShow_EmptyWindow(benchmark::State& state)
{
    ConstructAndShow(state, "empty");
}
BENCHMARK(BM_ConstructAndShow_Kestrane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConstructAndShow_EmptyWindow)->Unit(benchmark::kMicrosecond);

// Keystrokes in one box, alternately Backspace and `key`, from the end of
// its text; with `repaint` also the repaint each causes, as the clerk sees
// it. `reached` tells, after the keys and whether the last one was `key`,
// whether they did what they should.
template <typename Reached>
void TypeAlternately(benchmark::State& state, const char* box, char key, bool repaint, Reached reached)
{
    frmKestrane window;
    ShowAndWait(window);
    auto* field = window.findChild<QLineEdit*>(box);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    bool erase = true;
    for (auto _ : state) {
        if (erase)
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClick(field, key);
        erase = !erase;
        if (repaint)
            QCoreApplication::processEvents();
    }
    if (!reached(window, erase))
        state.SkipWithError("the keys did not have their effect");
}

// One keystroke in txtQty(5) ("85" -> "8" -> "85"): the key event,
// UpdateExtPrice(5) and the nested UpdateTotal with the check of TDS01.
void TypeInQty5(benchmark::State& state, bool repaint)
{
    TypeAlternately(state, "txtQty(5)", '5', repaint, [](const frmKestrane& window, bool typed) {
        return window.findChild<QLineEdit*>("txtTotal")->text() == (typed ? "2554.38" : "1604.2");
    });
}

void BM_KeystrokeInQty5(benchmark::State& state)
{
    TypeInQty5(state, false);
}
BENCHMARK(BM_KeystrokeInQty5)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInQty5WithRepaint(benchmark::State& state)
{
    TypeInQty5(state, true);
}
BENCHMARK(BM_KeystrokeInQty5WithRepaint)->Unit(benchmark::kMicrosecond);

// One keystroke in txtUnit(5) ("CA" -> "C" -> "CA"): the field check of
// IT103, whose marker comes and goes with every key.
void BM_KeystrokeInUnit5(benchmark::State& state)
{
    TypeAlternately(state, "txtUnit(5)", 'A', false, [](const frmKestrane& window, bool typed) {
        return window.findChild<QLineEdit*>("txtUnit(5)")->toolTip().isEmpty() == typed;
    });
}
BENCHMARK(BM_KeystrokeInUnit5)->Unit(benchmark::kMicrosecond);

// The file system under path, by name: the fsync of the save costs
// differently on each.
std::string FileSystemOf(const QString& path)
{
    return kestrane::bench::FileSystemOf(QFile::encodeName(path).toStdString());
}

std::string generateFileSystem; // for the summary

// Answers the first message box to show with OK, noting when it showed
// and what it said. It answers from the event loop the box runs, so the
// Generate handler returns as it does for the clerk.
class MessageAnswerer : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box != nullptr && event->type() == QEvent::Show && !shown) {
            shownAt = std::chrono::steady_clock::now();
            shown = true;
            text = box->text();
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
        return false;
    }
    bool shown = false;
    QString text;
    std::chrono::steady_clock::time_point shownAt;
};

// From the click on Generate to the "Done" box showing: the guideline load,
// the build, the save with its fsync of file and folder, the check of the
// file written. The window works in a program folder of its own.
void BM_GenerateToDone(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString shipped = QCoreApplication::applicationDirPath() + "/810_X12-4010.sef";
    if (!folder.isValid() || !QFile::copy(shipped, folder.filePath("810_X12-4010.sef"))) {
        state.SkipWithError("no program folder with the guideline could be made");
        return;
    }
    generateFileSystem = FileSystemOf(folder.path());
    frmKestrane window(folder.path());
    ShowAndWait(window);
    auto* generate = window.findChild<QPushButton*>("cmdGenerate");
    for (auto _ : state) {
        // A clean file leaves Generate disabled until the clerk edits a field.
        generate->setEnabled(true);
        MessageAnswerer answerer;
        qApp->installEventFilter(&answerer);
        const auto start = std::chrono::steady_clock::now();
        generate->click();
        qApp->removeEventFilter(&answerer);
        if (!answerer.shown || answerer.text != QStringLiteral("Done")) {
            state.SkipWithError("Generate did not end in the Done box");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(answerer.shownAt - start).count());
    }
}
BENCHMARK(BM_GenerateToDone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Keeps each benchmark's time per iteration, in microseconds, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const double perUnit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            // "BM_StartToShown_Kestrane/iterations:30/manual_time" is kept as "BM_StartToShown_Kestrane".
            const std::string name = run.benchmark_name();
            microseconds[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime() / perUnit * 1e6;
        }
    }
    std::map<std::string, double> microseconds;
};

void PrintSummary(const std::map<std::string, double>& us)
{
    auto figure = [&us](const std::string& name) {
        const auto it = us.find(name);
        return it == us.end() ? -1.0 : it->second;
    };
    std::printf("\nSummary on platform \"%s\"\n", qPrintable(QGuiApplication::platformName()));
    const double key = figure("BM_KeystrokeInQty5");
    if (key >= 0)
        std::printf("  keystroke in txtQty(5), whole recompute: %8.1f us   (target < 100 us), ratio %.2f%s\n", key,
                    key / 100, key < 100 ? "" : "   MISSED");
    const double keyUnit = figure("BM_KeystrokeInUnit5");
    if (keyUnit >= 0)
        std::printf("  keystroke in txtUnit(5), its field check:  %8.1f us   (target < 100 us), ratio %.2f%s\n",
                    keyUnit, keyUnit / 100, keyUnit < 100 ? "" : "   MISSED");
    const double keyPaint = figure("BM_KeystrokeInQty5WithRepaint");
    if (keyPaint >= 0)
        std::printf("  the same with its repaint:               %8.1f us\n", keyPaint);
    const double generateToDone = figure("BM_GenerateToDone");
    if (generateToDone >= 0)
        std::printf(
            "  Generate to the Done box (load, build, save with fsync on %s, check): %.2f ms   (target < 10 ms), "
            "ratio %.2f%s\n",
            generateFileSystem.c_str(), generateToDone / 1000, generateToDone / 10000,
            generateToDone < 10000 ? "" : "   MISSED");
    const double startKestrane = figure("BM_StartToShown_Kestrane");
    const double startEmpty = figure("BM_StartToShown_EmptyWindow");
    const double startLabel = figure("BM_StartToShown_OneLabel");
    if (startKestrane > 0 && startEmpty > 0)
        std::printf("  start to window shown: Kestrane %.1f ms, empty window %.1f ms, ratio %.2f   (target <= 1.5)%s\n",
                    startKestrane / 1000, startEmpty / 1000, startKestrane / startEmpty,
                    startKestrane / startEmpty <= 1.5 ? "" : "   MISSED");
    if (startKestrane > 0 && startLabel > 0)
        std::printf("  against a window with one label:  %.1f ms, ratio %.2f\n", startLabel / 1000,
                    startKestrane / startLabel);
    const double showKestrane = figure("BM_ConstructAndShow_Kestrane");
    const double showEmpty = figure("BM_ConstructAndShow_EmptyWindow");
    if (showKestrane > 0 && showEmpty > 0)
        std::printf("  build and show in a running application: Kestrane %.0f us, empty window %.0f us\n", showKestrane,
                    showEmpty);
}

} // namespace

int main(int argc, char* argv[])
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 4 && argv[1] == kChildFlag)
        return RunChild(argv[2], std::atoi(argv[3]), 1, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    QApplication::setFont(kestrane::ApplicationFont());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.microseconds);
    benchmark::Shutdown();
    return 0;
}
